# Sourced by the Windows checks that run the zipped release under Wine
# (scripts/windows-release-check.sh, scripts/windows-upgrade-check.sh), with
# the script's own arguments: BUILD_WIN_DIR, WINEPREFIX set. Re-runs the
# script on a virtual display of its own, starts the demo back end and a real
# frps (Linux programs of build/) on loopback, unzips the release into a
# folder whose name has Chinese characters and a blank (program: its
# quillon.exe, with the demo's setting.ini beside it), and defines:
#   proc_count NAME / proc_pids NAME   processes of this run running NAME
#   fail TEXT          prints what the run saw and exits 1
#   start_client       starts $program (its Linux process id in $client)
#   wait_proxies N     waits until frps has registered both mappings N times
#   fetch_page LABEL   the page must come through both mappings
#   one_frp_client L   exactly one frp client runs (its process id in fc_pid)
#   window ...         scripts/wine-window.sh
cd "$(dirname "$0")/.."
build=${1:?usage: $(basename "$0") BUILD_WIN_DIR}
[[ -f $build/Quillon-windows-x64.zip ]] || { echo "no $build/Quillon-windows-x64.zip" >&2; exit 1; }
: "${WINEPREFIX:?set WINEPREFIX to a prefix made for this run}"
export WINEDEBUG=${WINEDEBUG:--all}

# A virtual display of its own. Wine's desktop process takes the display of
# the program that starts it, so the prefix's server (and the programs of the
# tests before) is ended first: the next Wine program starts it anew here.
if [[ -z ${QUILLON_RELEASE_CHECK_DISPLAY:-} ]]; then
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  exec env QUILLON_RELEASE_CHECK_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

run_dir=$(mktemp -d /tmp/quillon-release.XXXXXX)
run_base=$(basename "$run_dir")
# What the command lines of this run's programs hold: the run folder, later
# the installed program's folder (a pattern: a command line may use / or \).
proc_match=$run_base
backend=build/server/quillon-backend
frps=build/frp/frps
[[ -x $frps ]] || { echo "no $frps (built by scripts/build-windows.sh)" >&2; exit 1; }
source scripts/demo-backend.sh
finish() {
  # Wine's programs first (they must not outlive the display), then the
  # servers.
  wineserver -k 2>/dev/null || true
  cleanup
  rm -rf "$run_dir"
}
trap finish EXIT
demo_relay_start
demo_backend_start

folder="$run_dir/程序 目录"
mkdir -p "$folder"
zip_file=$(realpath "$build/Quillon-windows-x64.zip")
(cd "$folder" && cmake -E tar xf "$zip_file")
cp "$run_dir/setting.ini" "$folder/Quillon/setting.ini"
program=$folder/Quillon/quillon.exe
window() { bash scripts/wine-window.sh "$@"; }

# Processes of this run whose program is $1, as the system sees them (Wine
# runs each Windows process as one Linux process whose command line is the
# Windows one): their Linux process ids, and how many.
proc_pids() {
  local name=$1 f c
  for f in /proc/[0-9]*/cmdline; do
    c=$(tr '\0' ' ' 2>/dev/null <"$f") || continue
    c=${c%"${c##*[! ]}"}
    case $c in
      *$proc_match*[/\\]"$name" | *$proc_match*[/\\]"$name "*) f=${f#/proc/} && echo "${f%/cmdline}" ;;
    esac
  done
}
proc_count() { proc_pids "$1" | wc -l; }

# Whether the Linux processes $@ have ended, waiting up to 10 s. An installer
# or a program waits on the Windows process's end, which Wine signals while
# the Linux process is still exiting (a forced end is a signal delivered
# afterwards), and a child of this script stays a zombie until it is reaped:
# neither is a program still running, and a bare kill -0 right after the
# wait mistakes both for one on a busy machine.
pids_ended() {
  local pid state alive
  for _ in $(seq 40); do
    alive=
    for pid in "$@"; do
      state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
      [[ -n $state && ${state%% *} != Z ]] && alive=1
    done
    [[ -z $alive ]] && return 0
    sleep 0.25
  done
  return 1
}

fail() {
  echo "windows release: $*" >&2
  echo "--- frps log"
  sed 's/\x1b\[[0-9;]*m//g' "$run_dir/relay.log"
  echo "--- back end log (last 30 lines)"
  tail -30 "$run_dir/backend.log"
  echo "--- client output"
  cat "$run_dir/client.log"
  echo "--- frp client configuration written by the client"
  cat "$(dirname "$program")/_quillonfc.ini" 2>/dev/null || echo "(none)"
  echo "--- program folder"
  ls -la "$(dirname "$program")"
  echo "--- processes of this run"
  echo "quillon.exe: $(proc_count quillon.exe), _quillonfc.exe: $(proc_count _quillonfc.exe)"
  echo "--- windows of quillon.exe"
  window windows quillon.exe || true
  exit 1
}

client=
start_client() {
  # Only the release folder itself: no DLL folders on WINEPATH, no plugin
  # path, and Qt's own platform choice (windows).
  echo "=== start $(date +%T)" >>"$run_dir/client.log"
  env -u WINEPATH -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM wine "$program" \
    >>"$run_dir/client.log" 2>&1 </dev/null &
  client=$!
  pids+=("$client")
}

# Waits until frps has registered both demo mappings $1 times in all.
wait_proxies() {
  local want=$1 i
  for i in $(seq 120); do
    if (($(grep -c 'new proxy \[demo_page\] success' "$run_dir/relay.log") >= want &&
      $(grep -c 'new proxy \[demo_web\] success' "$run_dir/relay.log") >= want)); then
      echo "windows release: both mappings registered at frps after $i s"
      return 0
    fi
    kill -0 "$client" 2>/dev/null || fail "quillon.exe ended before its frp client registered the mappings"
    sleep 1
  done
  fail "the client did not sign in and register both mappings at frps within 120 s"
}

# Fetches the page through both mappings; a proxy that has just come up may
# be slow with its first work connection, so each is tried for up to 30 s.
fetch_page() {
  local label=$1 what url host body i
  for what in tcp http; do
    url=$page_tcp_url host=
    [[ $what == http ]] && url=$page_http_url host=$page_http_host
    for i in $(seq 30); do
      body=$(demo_fetch "$url" "$host" 2>>"$run_dir/fetch.log") || body=
      [[ $body == *"Hello through the tunnel"* ]] && break
      body=
      sleep 1
    done
    [[ -n $body ]] || { cat "$run_dir/fetch.log"; fail "$label: the page did not come through the $what mapping within 30 s"; }
  done
  echo "windows release: $label: the page came through the TCP and the HTTP mapping"
}

# Waits until exactly one frp client of this run is seen, both by the system
# and by Wine, twice in a row a second apart; sets fc_pid to its process id.
fc_pid=
one_frp_client() {
  local i seen=0 n w
  for i in $(seq 30); do
    n=$(proc_count _quillonfc.exe)
    w=$(window count _quillonfc.exe)
    if [[ $n == 1 && $w == 1 ]]; then
      seen=$((seen + 1))
      ((seen >= 2)) && { fc_pid=$(proc_pids _quillonfc.exe); return 0; }
    else
      seen=0
    fi
    sleep 1
  done
  fail "$1: $n frp client process(es) running ($w seen by Wine), not exactly one"
}

