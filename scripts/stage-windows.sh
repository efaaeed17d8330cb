#!/usr/bin/env bash
# The Windows stage: cross-builds the client and its tests (build-win/), runs
# the tests as .exe under Wine in a fresh Wine prefix, then checks the zipped
# release folder: unpacked into a folder with Chinese characters and a blank
# in its name, started under Wine against the Linux back end and relay
# stand-in on loopback, it must sign in and bring its tunnel client up.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
bash scripts/build-windows.sh
echo "windows stage: build done after $(($(date +%s) - start)) s"

export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINEPREFIX=$(mktemp -d /tmp/quillon-wine.XXXXXX)
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# The prefix is set up once (about a minute) and its server kept running, so
# that each test starts in a second or two.
wineserver -p
wineboot -i >/dev/null 2>&1
echo "windows stage: Wine prefix ready after $(($(date +%s) - start)) s"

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
