#!/usr/bin/env bash
# Unzips the Windows release into a folder whose name has Chinese characters
# and a blank, starts quillon.exe from it under Wine against the demo back end
# and relay stand-in (Linux programs of build/) on loopback, and waits until
# the client has signed in by itself, fetched its mappings and started the
# packed tunnel client, which registers the demo mappings at the relay.
#
# usage: scripts/windows-release-check.sh BUILD_WIN_DIR  (WINEPREFIX set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: windows-release-check.sh BUILD_WIN_DIR}
[[ -f $build/Quillon-windows-x64.zip ]] || { echo "no $build/Quillon-windows-x64.zip" >&2; exit 1; }
: "${WINEPREFIX:?set WINEPREFIX to a prefix made for this run}"
export WINEDEBUG=${WINEDEBUG:--all}

run_dir=$(mktemp -d /tmp/quillon-release.XXXXXX)
backend=build/server/quillon-backend
relay=build/tools/standins/relay-standin
source scripts/demo-backend.sh
trap 'cleanup; rm -rf "$run_dir"' EXIT
demo_backend_start

folder="$run_dir/程序 目录"
mkdir -p "$folder"
zip_file=$(realpath "$build/Quillon-windows-x64.zip")
(cd "$folder" && cmake -E tar xf "$zip_file")
cp "$run_dir/setting.ini" "$folder/Quillon/setting.ini"

# Only the release folder itself: no DLL folders on WINEPATH, no plugin path.
env -u WINEPATH -u QT_PLUGIN_PATH QT_QPA_PLATFORM=offscreen wine "$folder/Quillon/quillon.exe" \
  >"$run_dir/client.log" 2>&1 &
client=$!
pids+=("$client")

ok=
for _ in $(seq 120); do
  if grep -q '\[demo_ssh\] new proxy' "$run_dir/relay.log" && grep -q '\[demo_web\] new proxy' "$run_dir/relay.log"; then
    ok=1
    break
  fi
  kill -0 "$client" 2>/dev/null || break
  sleep 1
done
if [[ -z $ok ]]; then
  echo "windows release: the client did not sign in and start its tunnel client" >&2
  echo "--- relay log"; cat "$run_dir/relay.log"
  echo "--- backend log"; tail -20 "$run_dir/backend.log"
  echo "--- client log"; tail -40 "$run_dir/client.log"
  exit 1
fi
echo "windows release: quillon.exe from the zip signed in and its tunnel client registered the demo mappings"
wineserver -k 2>/dev/null || true
