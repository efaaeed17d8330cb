#!/usr/bin/env bash
# The Windows stage: cross-builds the client, its tests and the Windows frp
# clients (build-win/), checks under Wine in a fresh Wine prefix that both frp
# clients the program packs run (the 64-bit one and the 32-bit one it starts
# by default), runs the tests as .exe under Wine, then checks the zipped
# release folder (scripts/windows-release-check.sh): unpacked into a folder
# with Chinese characters and a blank in its name and started under Wine
# against the Linux back end and a real frps on loopback, it must sign in,
# carry bytes through its tunnel, hide to the tray on the title bar's close
# and replace an orphaned frp client at its next start; then the installer
# installs, installs again over the running program with its settings kept
# and uninstalls, and the signatures of the signed files verify. Last, the
# online upgrade of the zipped release (scripts/windows-upgrade-check.sh): a
# broken release changes nothing, a good one replaces the running program and
# a DLL it loaded, and the new copy starts and carries the page. Then the
# Windows service (scripts/windows-service-check.sh): registered from Program
# Files, its login remembered, started by Wine's service manager, it carries
# the page before any window runs, the window gives way, and it stops clean.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
# A throw-away self-signed code-signing certificate: the build signs
# quillon.exe, the installer and its uninstaller with it, and the release
# check verifies the three signatures against it.
sign_dir=$(mktemp -d /tmp/quillon-sign.XXXXXX)
trap 'rm -rf "$sign_dir"' EXIT
openssl rand -hex 16 >"$sign_dir/password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Quillon CI test signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$sign_dir/key.pem" -out "$sign_dir/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$sign_dir/key.pem" -in "$sign_dir/cert.pem" -out "$sign_dir/sign.pfx" \
  -passout "file:$sign_dir/password"
export QUILLON_SIGN_PFX=$sign_dir/sign.pfx QUILLON_SIGN_PASSWORD_FILE=$sign_dir/password
export QUILLON_SIGN_CA=$sign_dir/cert.pem
bash scripts/build-windows.sh
echo "windows stage: build done after $(($(date +%s) - start)) s"

export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINEPREFIX=$(mktemp -d /tmp/quillon-wine.XXXXXX)
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$sign_dir"
}
trap cleanup EXIT
# The prefix is set up once (about a minute) and its server kept running, so
# that each test starts in a second or two.
wineserver -p
wineboot -i >/dev/null 2>&1
echo "windows stage: Wine prefix ready after $(($(date +%s) - start)) s"

# The frp clients packed into quillon.exe must run under Wine and be the
# expected version: the files built into build-win/frp, which the client
# package's /frp64 and /frp86 slots must hold byte for byte. The 32-bit one
# needs Wine's 32-bit part (wine32, scripts/windows-env.sh): without it, it
# prints nothing and exits 0.
pack=build/tools/quillon-pack/quillon-pack
slot_file=$(mktemp)
trap 'cleanup; rm -f "$slot_file" "$slot_file.err"' EXIT
for entry in /frp64=frpc.exe /frp86=frpc-386.exe; do
  slot=${entry%%=*}
  frpc=build-win/frp/${entry#*=}
  "$pack" cat build-win/src/FRPClientPackage "$slot" frpc.exe >"$slot_file"
  if ! cmp -s "$slot_file" "$frpc"; then
    echo "windows stage: the $slot slot of build-win/src/FRPClientPackage is not $frpc" >&2
    exit 1
  fi
  answer=$(wine "$frpc" -v </dev/null 2>"$slot_file.err" | tr -d '\r') || true
  if [[ $answer != 0.16.1 ]]; then
    echo "windows stage: $frpc answers '$answer' to -v under Wine, not 0.16.1" >&2
    cat "$slot_file.err" >&2
    exit 1
  fi
done
echo "windows stage: the packed frpc.exe and frpc-386.exe answer 0.16.1 under Wine"

# Tests left out under Wine, each with its reason:
excluded=(
  # copies /bin/sleep, a Linux program, to see it by name (test_windows_platform
  # does the same with a Windows program)
  test_processes
)
exclude_re="^($(IFS='|'; echo "${excluded[*]}"))\$"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-win --output-on-failure --parallel 2 --timeout 600 \
  -E "$exclude_re"
echo "windows stage: tests done after $(($(date +%s) - start)) s"

bash scripts/windows-release-check.sh build-win
echo "windows stage: release check done after $(($(date +%s) - start)) s"

bash scripts/windows-upgrade-check.sh build-win
echo "windows stage: upgrade check done after $(($(date +%s) - start)) s"

bash scripts/windows-service-check.sh build-win
echo "windows stage: service check done after $(($(date +%s) - start)) s"
