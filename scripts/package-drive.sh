#!/usr/bin/env bash
# Drives the installed package as a user would, from scripts/stage-package.sh,
# as root inside a private PID namespace (the programs kill every tunnel
# client process by name and run once per machine, so they must see only this
# run's processes):
#   unshare --pid --fork --mount-proc bash scripts/package-drive.sh BUILD
# A throw-away user with a home of its own and a secret store (a private
# D-Bus session with an unlocked gnome-keyring) runs /usr/bin/quillond against
# the reference back end and a real frps on 127.0.0.1 (both from BUILD):
# login with the password on standard input, run, the page fetched through
# both mappings, status, SIGTERM, logout. Then the system service the same
# way, as the unit runs it: root keeps its login in /etc/quillon/setting.ini,
# quillond run --system runs as the package's user quillon with
# STATE_DIRECTORY=/var/lib/quillon, the user's quillond gives way meanwhile.
# Each step checks what the user would see and what is left on disk. Logs stay
# in BUILD/package-drive/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: package-drive.sh BUILD}

fail() {
  echo "package-drive: $*" >&2
  exit 1
}

[[ $$ == 1 ]] || fail "run me as PID 1 of a private PID namespace (unshare --pid --fork --mount-proc)"
[[ $(id -u) == 0 ]] || fail "needs root (it adds and removes a user)"
for p in /usr/bin/quillond /usr/bin/quillon; do
  [[ -x $p ]] || fail "$p is not installed"
done
if ! command -v dbus-daemon >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  fail "dbus-daemon and gnome-keyring-daemon are needed (scripts/install-deps.sh installs them)"
fi

logs=$PWD/$build/package-drive
rm -rf "$logs"
mkdir -p "$logs"
backend=$PWD/$build/server/quillon-backend
frps=$PWD/$build/frp/frps
[[ -x $backend && -x $frps ]] || fail "$backend or $frps is missing (build $build first)"

user='' uid='' home='' run_dir='' qpid='' spid='' fpid=''
# Processes of the user; in this namespace they are all this run's own.
user_pids() {
  local d
  for d in /proc/[0-9]*; do
    [[ $(stat -c %u "$d" 2>/dev/null) == "$uid" ]] && echo "${d#/proc/}"
  done
  return 0
}
# Processes whose command name is $1 (the kernel's comm, 15 characters).
pids_named() {
  local d
  for d in /proc/[0-9]*; do
    [[ $(cat "$d/comm" 2>/dev/null) == "$1" ]] && echo "${d#/proc/}"
  done
  return 0
}

finish() {
  local rc=$?
  # quillond first, so it can still sign out while the back end runs.
  if [[ -n $qpid ]] && kill -TERM "$qpid" 2>/dev/null; then sleep 2; fi
  if [[ -n $spid ]] && kill -TERM "$spid" 2>/dev/null; then sleep 2; fi
  if [[ -n $fpid ]]; then kill "$fpid" 2>/dev/null || true; fi
  rm -f /etc/quillon/setting.ini
  if [[ -n $uid ]]; then
    for p in $(user_pids); do kill -KILL "$p" 2>/dev/null || true; done
  fi
  if declare -F cleanup >/dev/null; then cleanup; fi
  if [[ -n $run_dir ]]; then cp -f "$run_dir"/*.log "$logs"/ 2>/dev/null || true; fi
  if [[ -n $home ]]; then cp -f "$data/setting.ini" "$logs/setting.ini.log" 2>/dev/null || true; fi
  if [[ -n $user ]]; then userdel --remove "$user" 2>/dev/null || userdel "$user" 2>/dev/null || true; fi
  rm -rf ${home:+"$home"} ${run_dir:+"$run_dir"}
  if ((rc != 0)); then
    echo "package-drive: failed; logs in $logs:" >&2
    for f in "$logs"/*.log; do
      [[ -f $f ]] || continue
      echo "--- $f" >&2
      tail -n 40 "$f" >&2
    done
  fi
  exit "$rc"
}
trap finish EXIT

run_dir=$(mktemp -d /tmp/quillon-drive.XXXXXX)
chmod 755 "$run_dir" # the user reaches its runtime folder inside
# shellcheck source=SCRIPTDIR/demo-backend.sh
source scripts/demo-backend.sh
trap finish EXIT # demo-backend.sh set its own; finish calls it

# The user: a fresh account with its home under /home, as a person has.
user=qpkg-$(head -c 4 /dev/urandom | od -An -tx1 | tr -d ' \n')
useradd --create-home --shell /bin/sh --user-group "$user" >/dev/null
uid=$(id -u "$user")
gid=$(id -g "$user")
home=$(getent passwd "$user" | cut -d: -f6)
[[ -n $home && -d $home ]] || fail "useradd made no home for $user"
data=$home/.local/share/Quillon

xdg=$run_dir/xdg
mkdir -m 700 "$xdg"
chown "$user:" "$xdg"
bus=unix:path=$xdg/bus

# Runs a command as the user, from the home folder, with the environment of a
# login without a display: only the session bus of its secret store.
# env and setpriv exec what follows, so a command started with & has the pid
# $! names.
user_env=(env -C "$home" -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/sh PATH=/usr/bin:/bin
  LANG=C.UTF-8 XDG_RUNTIME_DIR="$xdg" DBUS_SESSION_BUS_ADDRESS="$bus"
  setpriv --reuid="$uid" --regid="$gid" --init-groups)
as_user() { "${user_env[@]}" "$@"; }

wait_for() { # SECONDS DESCRIPTION COMMAND...: until COMMAND succeeds
  local seconds=$1 what=$2
  shift 2
  local end=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < end)) || fail "no $what within $seconds s"
    sleep 0.2
  done
}

# Whether setting.ini has a line matching the pattern (the program writes
# CRLF line ends, as the Windows client does).
# Sends SIGTERM to PID and waits up to 15 s for it to end; its exit status
# goes to rc. LABEL names it in the failure.
terminate() { # PID LABEL
  kill -TERM "$1"
  local by=$((SECONDS + 15))
  while kill -0 "$1" 2>/dev/null && ((SECONDS < by)); do sleep 0.2; done
  if kill -0 "$1" 2>/dev/null; then fail "$2 still runs 15 s after SIGTERM"; fi
  rc=0
  wait "$1" || rc=$?
}
ini_has() {
  grep -q "$1" <<<"$(tr -d '\r' <"$data/setting.ini")"
}

logouts() {
  "$backend" list --db "$db" | sed -n 's/^events: .*, \([0-9]*\) logouts$/\1/p'
}

echo "drive: user $user, home $home"

# The secret store: a session bus and gnome-keyring with an unlocked login
# keyring, as a desktop session has.
as_user dbus-daemon --session --address="$bus" --fork --nopidfile >"$logs/dbus.log" 2>&1
wait_for 10 "session bus" test -S "$xdg/bus"
printf 'keyring-pw\n' | as_user gnome-keyring-daemon --unlock --components=secrets >"$logs/keyring.log" 2>&1
as_user gnome-keyring-daemon --start --components=secrets >>"$logs/keyring.log" 2>&1

# The back end with the demo account and its two mappings, and frps.
demo_relay_start
demo_backend_start
echo "drive: back end on 127.0.0.1:$backend_port, frps on 127.0.0.1:$relay_port"
page=$(cat "$run_dir/site/files/index.html")

# Where the back end is: the services section of the demo's settings, and
# nothing else (the login is the user's to give).
services=$(awk '/^\[/ { keep = ($0 == "[QUILLON_SERVICES]") } keep' "$run_dir/setting.ini")
grep -q '^NatData=' <<<"$services" || fail "no services section in $run_dir/setting.ini"
as_user mkdir -p "$data"
as_user tee "$data/setting.ini" <<<"$services" >/dev/null

# login: the password comes from standard input.
printf '%s\n' "$password" | as_user /usr/bin/quillond login "$account" >"$logs/login.log" 2>&1 ||
  fail "quillond login exited with $?"
grep -q "Signed in as $account" "$logs/login.log" || fail "quillond login did not say it signed in"
# The password went to the secret store, not into setting.ini.
if grep -q '系统密钥环不可用' "$logs/login.log"; then
  fail "quillond login found no secret store"
fi
ini_has '^cbautologin=1$' || fail "automatic login is not on in $data/setting.ini"
ini_has '^edUSERNAME=' || fail "no remembered account in $data/setting.ini"
if ini_has '^edPASSWORD='; then
  fail "the password is in $data/setting.ini"
fi
for f in /usr/bin/setting.ini /usr/bin/_quillonfc.exe /usr/bin/_quillonfc.ini; do
  if [[ -e $f ]]; then fail "$f was written beside the installed program"; fi
done

# run, in the background; $! is quillond itself.
logouts_before=$(logouts)
: >"$logs/run.log" # read before quillond's first line
"${user_env[@]}" /usr/bin/quillond run >"$logs/run.log" 2>&1 &
qpid=$!
running() { kill -0 "$qpid" 2>/dev/null || fail "quillond run ended (see $logs/run.log)"; }
tunnel_up() {
  running
  grep -q '已成功建立隧道(映射): 2 条' "$logs/run.log" &&
    grep -q 'new proxy \[demo_page\] success' "$run_dir/relay.log" &&
    grep -q 'new proxy \[demo_web\] success' "$run_dir/relay.log"
}
wait_for 60 "tunnel (quillond output and frps' new proxy lines)" tunnel_up
[[ $(readlink "/proc/$qpid/exe") == /usr/bin/quillond ]] || fail "pid $qpid is not /usr/bin/quillond"
client=$(pids_named _quillonfc.exe)
[[ $(wc -w <<<"$client") == 1 ]] || fail "expected one _quillonfc.exe, found: ${client:-none}"
[[ $(readlink "/proc/$client/exe") == "$data/_quillonfc.exe" ]] ||
  fail "the tunnel client runs from $(readlink "/proc/$client/exe"), not from $data"
[[ $(stat -c %u "/proc/$client") == "$uid" ]] || fail "the tunnel client does not run as $user"
echo "drive: tunnel up (quillond pid $qpid, client pid $client)"

fetch_matches() { # URL [HOST]
  local body
  body=$(demo_fetch "$@" 2>/dev/null) && [[ $body == "$page" ]]
}
wait_for 30 "page through the TCP mapping ($page_tcp_url)" fetch_matches "$page_tcp_url"
wait_for 30 "page through the HTTP mapping ($page_http_url, Host $page_http_host)" \
  fetch_matches "$page_http_url" "$page_http_host"
echo "drive: page fetched through $page_tcp_url and $page_http_url (Host $page_http_host)"

# status while it runs: the account, the tunnel and both mappings.
as_user /usr/bin/quillond status >"$logs/status-running.log" 2>&1 || fail "quillond status exited with $?"
grep -q "^quillond: running (pid $qpid)" "$logs/status-running.log" || fail "status does not see quillond $qpid"
grep -q "^Last sign-in: $account, tunnel up" "$logs/status-running.log" || fail "status names no account $account with the tunnel up"
grep -q "网页(TCP)  tcp  .*  up$" "$logs/status-running.log" || fail "status lacks the TCP mapping"
grep -q "网站  http  .*  up$" "$logs/status-running.log" || fail "status lacks the HTTP mapping"
cat "$logs/status-running.log"

# SIGTERM: quillond signs out, stops the client and exits 0 within 15 s.
terminate "$qpid" quillond
qpid=
((rc == 0)) || fail "quillond run exited with $rc after SIGTERM"
grep -q '^.* quillond stopped\.$' "$logs/run.log" || fail "quillond did not say it stopped"
[[ -z $(pids_named _quillonfc.exe) ]] || fail "a _quillonfc.exe process is left: $(pids_named _quillonfc.exe)"
[[ -z $(pids_named quillond) ]] || fail "a quillond process is left: $(pids_named quillond)"
[[ $(logouts) == $((logouts_before + 1)) ]] || fail "no sign-out at the back end ($logouts_before logouts before, $(logouts) after)"
for f in _quillonfc.exe _quillonfc.ini; do
  if [[ -e $data/$f ]]; then fail "$data/$f is left behind"; fi
done
if grep -rlF "$token" "$home"; then
  fail "the relay token is left in the files above"
fi
echo "drive: after the stop, $data holds:"
(cd "$data" && ls -la)

as_user /usr/bin/quillond status >"$logs/status-stopped.log" 2>&1 || fail "quillond status exited with $?"
grep -q '^quillond: not running' "$logs/status-stopped.log" || fail "status still sees quillond"
grep -q "^Last sign-in: $account, tunnel down" "$logs/status-stopped.log" || fail "status does not say the tunnel is down"

# logout forgets the password (in the secret store): run has nothing to use.
as_user /usr/bin/quillond logout >"$logs/logout.log" 2>&1 || fail "quillond logout exited with $?"
if grep -q 'secret store could not be reached' "$logs/logout.log"; then
  fail "logout could not reach the secret store"
fi
ini_has '^cbautologin=0$' || fail "automatic login is still on after logout"
rc=0
as_user /usr/bin/quillond run >"$logs/run-after-logout.log" 2>&1 || rc=$?
if ((rc != 2)) || ! grep -q 'No remembered login' "$logs/run-after-logout.log"; then
  fail "quillond run after logout exited with $rc, expected 2 and 'No remembered login'"
fi
echo "drive: user service passed"

# The system service. The package made its user, group and settings folder.
getent passwd quillon >/dev/null || fail "the package made no user quillon"
[[ $(stat -c '%U:%G %a' /etc/quillon) == "root:quillon 750" ]] ||
  fail "/etc/quillon is $(stat -c '%U:%G %a' /etc/quillon), expected root:quillon 750"
system_ini=/etc/quillon/setting.ini
[[ ! -e $system_ini ]] || fail "$system_ini exists before anything was remembered"
install -m 0640 -o root -g quillon /dev/null "$system_ini"
printf '%s\n' "$services" >"$system_ini"
# Remembering needs root: the user may not, and nothing changes.
before=$(cat "$system_ini")
rc=0
printf '%s\n' "$password" | as_user /usr/bin/quillond login "$account" --system >"$logs/system-login-user.log" 2>&1 || rc=$?
((rc == 1)) && grep -q 'needs root' "$logs/system-login-user.log" ||
  fail "quillond login --system as $user exited with $rc, expected 1 and 'needs root'"
[[ $(cat "$system_ini") == "$before" ]] || fail "$system_ini changed by a refused login"
printf '%s\n' "$password" | /usr/bin/quillond login "$account" --system >"$logs/system-login.log" 2>&1 ||
  fail "quillond login --system exited with $?"
[[ $(stat -c '%U:%G %a' "$system_ini") == "root:quillon 640" ]] ||
  fail "$system_ini is $(stat -c '%U:%G %a' "$system_ini") after login, expected root:quillon 640"
grep -q '^cbautologin=1' "$system_ini" || fail "automatic login is not on in $system_ini"
remembered=$(cat "$system_ini")

# As the unit runs it: the user quillon, the state folder systemd would make,
# nothing but that folder to write.
state=/var/lib/quillon
install -d -m 0755 -o quillon -g quillon "$state"

# Anybody can put `quillond run --system` on a command line (exec -a): an
# imitation run by another user is not the service to the user's programs.
setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c "exec -a quillond bash -c 'while sleep 1; do :; done' run --system" &
fpid=$!
imitating() { [[ $(tr '\0' ' ' <"/proc/$fpid/cmdline" 2>/dev/null) == "quillond -c while sleep 1; do :; done run --system " ]]; }
wait_for 10 "nobody's imitation of the service" imitating
as_user /usr/bin/quillond status --system >"$logs/status-beside-imitation.log" 2>&1 ||
  fail "quillond status --system as $user exited with $? beside an imitation"
grep -q '^quillond system service: not running$' "$logs/status-beside-imitation.log" ||
  fail "$user takes nobody's imitation (pid $fpid) for the system service (see $logs/status-beside-imitation.log)"
service_env=(env -C / -i HOME="$state" PATH=/usr/bin:/bin LANG=C.UTF-8 STATE_DIRECTORY="$state"
  setpriv --reuid=quillon --regid=quillon --init-groups)
: >"$logs/system-run.log"
"${service_env[@]}" /usr/bin/quillond run --system >"$logs/system-run.log" 2>&1 &
spid=$!
service_up() {
  kill -0 "$spid" 2>/dev/null || fail "quillond run --system ended (see $logs/system-run.log)"
  grep -q '已成功建立隧道(映射): 2 条' "$logs/system-run.log" &&
    [[ $(grep -c 'new proxy \[demo_page\] success' "$run_dir/relay.log") -ge 2 ]]
}
wait_for 60 "tunnel of the system service" service_up
client=$(pids_named _quillonfc.exe)
[[ $(wc -w <<<"$client") == 1 ]] || fail "expected one _quillonfc.exe, found: ${client:-none}"
[[ $(readlink "/proc/$client/exe") == "$state/_quillonfc.exe" ]] ||
  fail "the system service's client runs from $(readlink "/proc/$client/exe"), not from $state"
[[ $(stat -c %U "/proc/$client") == quillon ]] || fail "the system service's client does not run as quillon"
wait_for 30 "page through the system service's TCP mapping" fetch_matches "$page_tcp_url"
wait_for 30 "page through the system service's HTTP mapping" fetch_matches "$page_http_url" "$page_http_host"
echo "drive: system service (pid $spid) carries the page"

# The users' windows read the service's record; its client's configuration
# (the relay token) stays the service's own.
as_user cat "$state/quillond.state" | grep -q '"tunnel": true' ||
  fail "$user cannot read the system service's record $state/quillond.state"
if as_user cat "$state/_quillonfc.ini" >/dev/null 2>&1; then
  fail "$user can read the system service's client configuration"
fi

# The user's quillond gives way while it runs.
rc=0
as_user /usr/bin/quillond run >"$logs/run-beside-service.log" 2>&1 || rc=$?
((rc == 1)) && grep -q 'system service (quillond-system) is running' "$logs/run-beside-service.log" ||
  fail "the user's quillond run beside the service exited with $rc (see $logs/run-beside-service.log)"
as_user /usr/bin/quillond status --system >"$logs/system-status-user.log" 2>&1 ||
  fail "quillond status --system as $user exited with $?"
grep -q "^quillond system service: running (pid $spid)$" "$logs/system-status-user.log" ||
  fail "$user does not see the system service alone (see $logs/system-status-user.log)"
kill "$fpid"
fpid=
/usr/bin/quillond status --system >"$logs/system-status.log" 2>&1 || fail "quillond status --system exited with $?"
grep -q "^quillond system service: running (pid $spid)" "$logs/system-status.log" &&
  grep -q "^Last sign-in: $account, tunnel up" "$logs/system-status.log" ||
  fail "quillond status --system does not show the running service (see $logs/system-status.log)"

terminate "$spid" "quillond run --system"
spid=
((rc == 0)) || fail "quillond run --system exited with $rc after SIGTERM"
[[ -z $(pids_named _quillonfc.exe) ]] || fail "a _quillonfc.exe process is left after the service stopped"
for f in _quillonfc.exe _quillonfc.ini; do
  if [[ -e $state/$f ]]; then fail "$state/$f is left behind"; fi
done
if grep -rlF "$token" "$state" /etc/quillon; then
  fail "the relay token is left in the files above"
fi
[[ $(cat "$system_ini") == "$remembered" && $(stat -c '%U:%G %a' "$system_ini") == "root:quillon 640" ]] ||
  fail "the service changed $system_ini"
/usr/bin/quillond logout --system >"$logs/system-logout.log" 2>&1 || fail "quillond logout --system exited with $?"
rc=0
"${service_env[@]}" /usr/bin/quillond run --system >"$logs/system-run-after-logout.log" 2>&1 || rc=$?
((rc == 2)) && grep -q 'No remembered login' "$logs/system-run-after-logout.log" ||
  fail "quillond run --system after logout exited with $rc, expected 2 and 'No remembered login'"
echo "drive: passed"
