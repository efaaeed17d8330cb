#!/usr/bin/env bash
# Runs a Windows test under Wine beside a real quillon-backend of the host
# build. A Windows program under Wine cannot read what a Linux program it
# starts prints, so the back end is started and seeded here: a private
# database in a temporary folder, served on 127.0.0.1 with a port the system
# picks, one account ("alice" / "secret-1") with one TCP mapping, on a relay
# whose address is the back end's own port (the sign-in only connects to it).
# The test finds the port in QUILLON_TEST_BACKEND_PORT; the back end stops
# when the test ends.
#
# usage: with-backend.sh QUILLON_BACKEND COMMAND...
set -euo pipefail
backend=$1
shift
dir=$(mktemp -d /tmp/quillon-wine-backend.XXXXXX)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
"$backend" serve --db "$dir/backend.db" --listen 127.0.0.1:0 >"$dir/backend.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/backend.log" | head -n1)
  [[ -n $port ]] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[[ -n $port ]] || { echo "with-backend.sh: the back end did not start:" >&2; cat "$dir/backend.log" >&2; exit 1; }
"$backend" add-relay --db "$dir/backend.db" --id 1 --name "本地线路" --ipv4 127.0.0.1 --port "$port" \
  --token relay-token >/dev/null
"$backend" add-account --db "$dir/backend.db" --name alice --password secret-1 --relay 1 >/dev/null
"$backend" add-mapping --db "$dir/backend.db" --account alice --name-srv alice_web --name-cs "网站映射" \
  --type tcp --remote-port 16001 --local-ip 192.168.1.10 --local-port 8080 >/dev/null
QUILLON_TEST_BACKEND_PORT=$port "$@"
