#!/usr/bin/env bash
# Installs what is missing, builds, then starts on 127.0.0.1 the reference back
# end with a demo account and two mappings, the relay, and the client pointed at
# them. The client signs in by itself after about three seconds and shows a
# running tunnel. Everything it started stops when the client exits.
#
# The relay is real frp (frps, and the client carrying frpc) when a folder with
# frpc, frps and frpc-386 is found: QUILLON_FRP_DIR, else build/frp. The demo
# then serves a small page on loopback, publishes it through a TCP and an HTTP
# mapping and prints the commands that fetch it through the tunnel. Without
# real frp the relay is the stand-in, which forwards no bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

frp_dir=${QUILLON_FRP_DIR:-}
if [[ -z $frp_dir && -x build/frp/frpc && -x build/frp/frps && -x build/frp/frpc-386 ]]; then
  frp_dir=build/frp
fi
if [[ -n $frp_dir ]]; then
  frp_dir=$(cd "$frp_dir" && pwd)
  for f in frpc frps frpc-386; do
    [[ -x $frp_dir/$f ]] || { echo "demo: $frp_dir holds no executable $f" >&2; exit 1; }
  done
  # The build then also makes quillon-realfrp, the client carrying real frpc.
  export QUILLON_FRP_DIR=$frp_dir
fi
bash scripts/build.sh

run_dir=build/demo
rm -rf "$run_dir"
mkdir -p "$run_dir"
if [[ -n $frp_dir ]]; then
  cp build/src/quillon-realfrp "$run_dir/quillon"
else
  cp build/src/quillon "$run_dir/quillon"
fi

backend=build/server/quillon-backend
relay=build/tools/standins/relay-standin
source scripts/demo-backend.sh

# A loopback port nothing listens on (frps takes fixed ports).
free_port() {
  local p
  for p in $(shuf -i 20000-60000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  echo "no free port found" >&2
  return 1
}

if [[ -n $frp_dir ]]; then
  # The local service: a small page, served by a second back end from its
  # files folder at /files/index.html.
  mkdir -p "$run_dir/site/files"
  cat >"$run_dir/site/files/index.html" <<HTML
<!doctype html><html><head><meta charset="utf-8"><title>Quillon demo</title></head>
<body><h1>Hello through the tunnel</h1><p>Served on 127.0.0.1, fetched through real frp.</p></body></html>
HTML
  "$backend" serve --db "$run_dir/site/site.db" --listen 127.0.0.1:0 --files "$run_dir/site/files" \
    >"$run_dir/site.log" 2>&1 &
  pids+=($!)
  site_port=$(wait_port "$run_dir/site.log")

  relay_port=$(free_port)
  vhost_port=$(free_port)
  tcp_port=$(free_port)
  subdomain_host=tunnel.test
  cat >"$run_dir/frps.ini" <<INI
[common]
bind_addr = 127.0.0.1
bind_port = $relay_port
privilege_token = $token
vhost_http_port = $vhost_port
subdomain_host = $subdomain_host
INI
  "$frp_dir/frps" -c "$run_dir/frps.ini" >"$run_dir/relay.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$relay_port") 2>/dev/null && break
    sleep 0.1
  done
  web_args=(--name-srv demo_page --name-cs "网页(TCP)" --type tcp --remote-port "$tcp_port" --local-port "$site_port")
  site_args=(--name-srv demo_web --name-cs "网站" --type http --remote-port 80 --local-port "$site_port" --subdomain demo)
fi
demo_backend_start

# A banner and a signed release on the back end (the update icon appears at the
# client's update check, two minutes after it shows).
bash scripts/demo-publish-release.sh "$backend" "$db" "$run_dir/files" "http://127.0.0.1:$backend_port" "$run_dir"

echo "Demo account: $account / $password"
if [[ -n $frp_dir ]]; then
  echo "Back end on 127.0.0.1:$backend_port, real frps on 127.0.0.1:$relay_port (frp from $frp_dir; logs in $run_dir)."
  echo "Once the client shows a green mark on each row, fetch the page through the tunnel:"
  echo "  curl http://127.0.0.1:$tcp_port/files/index.html"
  echo "  curl -H 'Host: demo.$subdomain_host' http://127.0.0.1:$vhost_port/files/index.html"
else
  echo "Back end on 127.0.0.1:$backend_port, relay stand-in on 127.0.0.1:$relay_port (logs in $run_dir)."
  echo "The relay stand-in forwards no bytes. For real traffic, build frp (a release that reads"
  echo "privilege_token, v0.10 to v0.16) into build/frp (frpc, frps, frpc-386), or point"
  echo "QUILLON_FRP_DIR at such a folder, and run the demo again."
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "No display found: starting the client on a virtual display (xvfb-run)."
  xvfb-run -a bash scripts/demo-run-client.sh "$run_dir/quillon"
else
  bash scripts/demo-run-client.sh "$run_dir/quillon"
fi
