# Sourced by the demo and by the Windows release check: the demo account on
# the reference back end, with real frp as its relay. Expects run_dir, backend
# (quillon-backend) and frps (the frp server). Sets db, token, account and
# password, keeps every started process in pids (stopped on exit) and defines:
#   wait_port LOG         waits for "listening on HOST:PORT" in LOG, prints PORT
#   free_port             prints a loopback port nothing listens on
#   demo_relay_start      serves a small page on loopback (site_port) and
#                         starts frps (relay_port, vhost_port, subdomain_host);
#                         the demo mappings publish the page through a TCP
#                         mapping on tcp_port and an HTTP mapping on
#                         http://demo.SUBDOMAIN_HOST:VHOST_PORT
#   demo_backend_start    adds the account with those two mappings, starts the
#                         back end (backend_port) and writes
#                         run_dir/setting.ini, which points the client at it
#                         and signs in by itself
#   demo_fetch URL [HOST] fetches URL (with that Host header), prints the body
db="$run_dir/backend.db"
token="demo-relay-token"
account="demo"
password="demo-password"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

wait_port() {
  local log=$1
  for _ in $(seq 100); do
    if grep -q '^listening on ' "$log" 2>/dev/null; then
      sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$log" | head -n1
      return 0
    fi
    sleep 0.1
  done
  echo "no listening line in $log" >&2
  return 1
}

# frps takes fixed ports: pick loopback ports nothing listens on.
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

demo_relay_start() {
  # The local service: a small page, served by a second back end from its
  # files folder at /files/index.html.
  mkdir -p "$run_dir/site/files"
  cat >"$run_dir/site/files/index.html" <<HTML
<!doctype html><html><head><meta charset="utf-8"><title>Quillon demo</title></head>
<body><h1>Hello through the tunnel</h1><p>Served on 127.0.0.1, fetched through frp.</p></body></html>
HTML
  "$backend" serve --db "$run_dir/site/site.db" --listen 127.0.0.1:0 --files "$run_dir/site/files" \
    >"$run_dir/site.log" 2>&1 &
  pids+=($!)
  site_port=$(wait_port "$run_dir/site.log")

  relay_port=$(free_port)
  vhost_port=$(free_port)
  tcp_port=$(free_port)
  while [[ $vhost_port == "$relay_port" ]]; do vhost_port=$(free_port); done
  while [[ $tcp_port == "$relay_port" || $tcp_port == "$vhost_port" ]]; do tcp_port=$(free_port); done
  subdomain_host=tunnel.test
  cat >"$run_dir/frps.ini" <<INI
[common]
bind_addr = 127.0.0.1
bind_port = $relay_port
privilege_token = $token
vhost_http_port = $vhost_port
subdomain_host = $subdomain_host
INI
  "$frps" -c "$run_dir/frps.ini" >"$run_dir/relay.log" 2>&1 &
  pids+=($!)
  local up=
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$relay_port") 2>/dev/null; then
      up=1
      break
    fi
    sleep 0.1
  done
  [[ -n $up ]] || { echo "frps did not start:" >&2; cat "$run_dir/relay.log" >&2; return 1; }
  web_args=(--name-srv demo_page --name-cs "网页(TCP)" --type tcp --remote-port "$tcp_port" --local-port "$site_port")
  site_args=(--name-srv demo_web --name-cs "网站" --type http --remote-port 80 --local-port "$site_port" --subdomain demo)
  page_tcp_url="http://127.0.0.1:$tcp_port/files/index.html"
  page_http_url="http://127.0.0.1:$vhost_port/files/index.html"
  page_http_host="demo.$subdomain_host"
}

demo_fetch() {
  local url=$1 host=${2:-}
  if [[ -n $host ]]; then
    curl -fsS --max-time 5 -H "Host: $host" "$url"
  else
    curl -fsS --max-time 5 "$url"
  fi
}

demo_backend_start() {
  "$backend" add-relay --db "$db" --id 1 --name "演示线路" --ipv4 127.0.0.1 --port "$relay_port" --token "$token" >/dev/null
  "$backend" add-account --db "$db" --name "$account" --password "$password" --relay 1 >/dev/null
  "$backend" add-mapping --db "$db" --account "$account" "${web_args[@]}" --local-ip 127.0.0.1 --memo "演示" >/dev/null
  "$backend" add-mapping --db "$db" --account "$account" "${site_args[@]}" --local-ip 127.0.0.1 --memo "演示" >/dev/null

  mkdir -p "$run_dir/files"
  "$backend" serve --db "$db" --listen 127.0.0.1:0 --user quillon --password quillon --files "$run_dir/files" \
    >"$run_dir/backend.log" 2>&1 &
  pids+=($!)
  backend_port=$(wait_port "$run_dir/backend.log")

  # The remembered login in the program's own encoding (three Base64 steps).
  encode() { printf '%s' "$1" | base64 -w0 | base64 -w0 | base64 -w0; }
  local services="CommunicationProtocol=http;HostName=127.0.0.1;Port=$backend_port"
  cat >"$run_dir/setting.ini" <<INI
[QUILLON_C]
cbautologin=1
edUSERNAME=$(encode "$account")
edPASSWORD=$(encode "$password")

[QUILLON_SERVICES]
NatData=$services;DSAuthenticationUser=quillon;DSAuthenticationPassword=quillon
Control=$services
Platform=$services
PublicIpUrl=http://127.0.0.1:$backend_port/ip
ConnectivityUrl=http://127.0.0.1:$backend_port/
INI
}
