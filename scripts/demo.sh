#!/usr/bin/env bash
# Installs what is missing, builds, then starts on 127.0.0.1 the reference back
# end with a demo account, a real frps as its relay, a small page as the local
# service, and the client pointed at them. The client signs in by itself after
# about three seconds, starts the frp client it carries and publishes the page
# through a TCP and an HTTP mapping; the demo prints the commands that fetch
# it through the tunnel. Everything it started stops when the client exits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

run_dir=build/demo
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp build/src/quillon "$run_dir/quillon"

backend=build/server/quillon-backend
frps=build/frp/frps
source scripts/demo-backend.sh
demo_relay_start
demo_backend_start

# A banner and a signed release on the back end (the update icon appears at the
# client's update check, two minutes after it shows).
bash scripts/demo-publish-release.sh "$backend" "$db" "$run_dir/files" "http://127.0.0.1:$backend_port" "$run_dir"

echo "Demo account: $account / $password"
echo "Back end on 127.0.0.1:$backend_port, frps on 127.0.0.1:$relay_port (logs in $run_dir)."
echo "Once the client shows a green mark on each row, fetch the page through the tunnel:"
echo "  curl $page_tcp_url"
echo "  curl -H 'Host: $page_http_host' $page_http_url"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "No display found: starting the client on a virtual display (xvfb-run)."
  xvfb-run -a bash scripts/demo-run-client.sh "$run_dir/quillon"
else
  bash scripts/demo-run-client.sh "$run_dir/quillon"
fi
