# Sourced by the demo and by the Windows release check: the demo account on
# the reference back end. Expects run_dir, backend and relay (the programs).
# Sets db, token, account and password, keeps every started process in pids
# (stopped on exit) and defines:
#   wait_port LOG         waits for "listening on HOST:PORT" in LOG, prints PORT
#   demo_backend_start    starts the relay stand-in unless relay_port is set
#                         (the caller runs its own relay), adds the account
#                         with the two mappings of web_args and site_args (the
#                         stand-in's when unset), starts the back end
#                         (backend_port) and writes run_dir/setting.ini, which
#                         points the client at it and signs in by itself.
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

demo_backend_start() {
  if [[ -z ${relay_port:-} ]]; then
    "$relay" --listen 127.0.0.1:0 --token "$token" >"$run_dir/relay.log" 2>&1 &
    pids+=($!)
    relay_port=$(wait_port "$run_dir/relay.log")
  fi
  if [[ -z ${web_args+set} ]]; then
    web_args=(--name-srv demo_ssh --name-cs "远程桌面" --type tcp --remote-port 16022 --local-port 22)
    site_args=(--name-srv demo_web --name-cs "网站" --type http --remote-port 80 --local-port 8080 --subdomain demo)
  fi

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
