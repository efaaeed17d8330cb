#!/usr/bin/env bash
# Installs what is missing, builds, then starts on 127.0.0.1 the reference back
# end with a demo account and two mappings, the relay stand-in, and the client
# pointed at them. The client signs in by itself after about three seconds and
# shows a running tunnel. Everything it started stops when the client exits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

run_dir=build/demo
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp build/src/quillon "$run_dir/quillon"

backend=build/server/quillon-backend
relay=build/tools/standins/relay-standin
source scripts/demo-backend.sh

# A banner and a signed release on the back end (the update icon appears at the
# client's update check, two minutes after it shows).
bash scripts/demo-publish-release.sh "$backend" "$db" "$run_dir/files" "http://127.0.0.1:$backend_port" "$run_dir"

echo "Back end on 127.0.0.1:$backend_port, relay stand-in on 127.0.0.1:$relay_port (logs in $run_dir)."
echo "Demo account: $account / $password"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "No display found: starting the client on a virtual display (xvfb-run)."
  xvfb-run -a bash scripts/demo-run-client.sh "$run_dir/quillon"
else
  bash scripts/demo-run-client.sh "$run_dir/quillon"
fi
