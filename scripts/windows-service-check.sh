#!/usr/bin/env bash
# The Windows service Quillon under Wine, from the zipped release, against the
# demo back end and a real frps (Linux programs of build/) on loopback:
#   1. install-service refuses the program in a folder that is not the
#      administrators' alone (the unzipped release in a temporary folder) and
#      registers nothing; from a folder under Program Files it registers the
#      service (automatic start, LocalSystem, the delayed start and the
#      restarts reported as unsupported by Wine's manager);
#   2. the service started with no remembered login stops at once with its
#      code 2 (a stop the manager does not answer with a restart), and says
#      why in its log file;
#   3. a setting.ini in ProgramData that every user may read is refused by
#      login --system, with its reason; limited to its owner, login --system
#      remembers the login in it, the password protected (DPAPI), none in
#      the old reversible form;
#   4. `sc start` starts the service: the page comes through its tunnel,
#      `quillond status --system` reads its state, and the window started
#      meanwhile opens without a tunnel of its own (it shows the service's)
#      and, asked to end, leaves the service's frp client running;
#   5. `sc stop` stops it: its frp client and configuration are gone; `net
#      start` starts it again and the page comes through again;
#   6. a fresh start of Wine (its service manager starting the automatic
#      services, as at boot) starts the service before any window runs, and
#      the page comes through; its lines went to its log file and to the
#      event log (which Wine only traces);
#   7. logout --system forgets the password; uninstall-service stops and
#      removes the service;
#   8. the installer sets the service up (/S /SERVICE): quillond.exe, the
#      DLLs it loads, qt.conf and the notices from its own payload into
#      Program Files\Quillon Service (not the window's program, nor its
#      plugins), its uninstaller and uninstall entry under HKLM, the service
#      registered from there and not started without a login, and nothing of
#      the per-user installation; the login remembered by hand, it runs and
#      carries the page; installed again over the running service, it stops
#      it, replaces its files and starts it again, which carries the page;
#      the service's uninstaller with /RemoveSettings forgets its password,
#      stops and removes the service and removes its folder and entry.
# Wine keeps no access lists and runs every program with administrator
# rights: that the installer asks for them, and that Program Files\Quillon
# Service is the administrators' alone, is not shown here.
# What Wine's service manager cannot show: the delayed start and the
# restarts after a failure (it keeps neither), and a shutdown control (it
# ends the services' processes instead); test_windows_service drives the
# service's control handler for those.
#
# usage: scripts/windows-service-check.sh BUILD_WIN_DIR  (WINEPREFIX set)
set -euo pipefail
source "$(dirname "$0")/windows-check-lib.sh"

# Wine's server ends with the last program of this run, and Wine's service
# manager and the service with it: kept up, as a machine that runs.
wineserver -p
release=$folder/Quillon
program_files=$(winepath -u 'C:\Program Files' 2>/dev/null)
service_dir="$program_files/Quillon Service"
service_exe='C:\Program Files\Quillon Service\quillond.exe'
data_dir=$(winepath -u 'C:\ProgramData' 2>/dev/null)/Quillon
settings=$data_dir/setting.ini
service_log=$data_dir/logs/quillond.log
service_key='HKLM\System\CurrentControlSet\Services\Quillon'
event_source_key='HKLM\System\CurrentControlSet\Services\EventLog\Application\Quillon'

say() { echo "windows service: $*"; }
sc_state() { wine sc query Quillon </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^ *STATE *: *[0-9]* *//p'; }
sc_value() { wine sc query Quillon </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *: *\([0-9]*\).*/\1/p"; }
wait_state() {
  local want=$1 i
  for i in $(seq 60); do
    [[ $(sc_state) == "$want" ]] && return 0
    sleep 0.5
  done
  fail "the service is $(sc_state), not $want, after 30 s; its log: $(cat "$service_log" 2>/dev/null)"
}
quillond() { wine "$service_exe" "$@" </dev/null; }
# Waits until the service runs; its process (Linux id) in client, which
# wait_proxies watches.
service_runs() {
  wait_state RUNNING
  client=$(proc_match='Quillon Service' proc_pids quillond.exe | head -n1)
  [[ -n $client ]] || fail_service "no quillond.exe of the service runs"
}
service_client_count() { proc_match=ProgramData proc_count _quillonfc.exe; }
fail_service() {
  echo "--- service log"
  cat "$service_log" 2>/dev/null || echo "(none)"
  fail "$@"
}

# 1. Where the program may be registered from.
out=$(wine "$release/quillond.exe" install-service </dev/null 2>&1) && rc=0 || rc=$?
[[ $rc == 2 && $out == *"users other than the administrators may change"* ]] ||
  fail "install-service from $release answered $rc: $out"
if wine sc query Quillon </dev/null >/dev/null 2>&1; then fail "the refused install-service registered the service"; fi
say "install-service refused the program in a folder ordinary users' processes may change, registering nothing"

mkdir -p "$service_dir"
cp -r "$release"/. "$service_dir/"
out=$(quillond install-service 2>&1) || fail "install-service from Program Files failed: $out"
say "install-service: $(tr -d '\r' <<<"$out" | tr '\n' ' ')"
[[ $out == *"does not support the delayed start"* ]] || fail "no warning about the delayed start: $out"
entry=$(wine reg query "$service_key" </dev/null 2>/dev/null | tr -d '\r')
grep -q 'Start *REG_DWORD *0x2$' <<<"$entry" || fail "the service does not start automatically: $entry"
grep -q 'ObjectName *REG_SZ *LocalSystem$' <<<"$entry" || fail "the service does not run as LocalSystem: $entry"
grep -qF 'ImagePath    REG_EXPAND_SZ    "C:\Program Files\Quillon Service\quillond.exe" run --system --service' \
  <<<"$entry" || grep -qF '"C:\Program Files\Quillon Service\quillond.exe" run --system --service' <<<"$entry" ||
  fail "the service's command line is not the program's run --system --service: $entry"
[[ -d $data_dir ]] || fail "install-service did not make $data_dir"
source_entry=$(wine reg query "$event_source_key" </dev/null 2>/dev/null | tr -d '\r')
grep -qF 'C:\Program Files\Quillon Service\quillond.exe' <<<"$source_entry" ||
  fail "the event log source Quillon does not name quillond.exe as its message file: $source_entry"
say "the service Quillon is registered: automatic, LocalSystem, $service_exe run --system --service; its event log source too"

# 2. No remembered login: a stop with code 2, no restart loop.
wine sc start Quillon </dev/null >/dev/null 2>&1 || true
wait_state STOPPED
[[ $(sc_value SERVICE_EXIT_CODE) == 2 && $(sc_value WIN32_EXIT_CODE) == 1066 ]] ||
  fail_service "the service without a login stopped with $(sc_value WIN32_EXIT_CODE)/$(sc_value SERVICE_EXIT_CODE), not 1066/2"
grep -q 'No remembered login in .*quillond login ACCOUNT --system' "$service_log" ||
  fail_service "the service's log does not say that no login is remembered"
sleep 3
[[ $(sc_state) == STOPPED ]] || fail_service "the service without a login was started again"
say "without a remembered login the service stopped with its code 2 and said why in $service_log"

# 3. The settings of the service: refused while every user may read them.
sed -n '/^\[QUILLON_SERVICES\]/,$p' "$run_dir/setting.ini" >"$settings"
chmod 644 "$settings"
out=$(printf '%s\n' "$password" | wine "$service_exe" login "$account" --system 2>&1) && rc=0 || rc=$?
[[ $rc == 2 && $out == *"may be read or changed by every user"* ]] ||
  fail "login --system took a setting.ini every user may read ($rc): $out"
grep -q QUILLON_C "$settings" && fail "the refused login --system changed setting.ini"
chmod 600 "$settings"
out=$(printf '%s\n' "$password" | wine "$service_exe" login "$account" --system 2>&1) ||
  fail "login --system failed: $out"
grep -q '^ProtectedPassword=.' "$settings" || fail "login --system stored no protected password: $(cat "$settings")"
grep -q '^edPASSWORD=' "$settings" && fail "login --system stored the password unprotected: $(cat "$settings")"
grep -q '^cbautologin=1' "$settings" || fail "login --system did not turn the automatic login on"
[[ $(stat -c %a "$settings") != *[4-7] ]] || fail "setting.ini is readable by others after login --system"
grep -q "$password" "$settings" && fail "setting.ini holds the password in clear"
[[ -z $(find "$data_dir" -maxdepth 1 -name '.setting.ini*') ]] || fail "login --system left its copy behind"
say "login --system refused the setting.ini every user may read, then remembered the login, the password protected"

# 4. The service carries the page; the window shows it and starts no tunnel.
wine sc start Quillon </dev/null >/dev/null 2>&1 || fail "sc start Quillon failed"
service_runs
wait_proxies 1
fetch_page "the service"
[[ $(service_client_count) == 1 ]] || fail_service "the service does not run exactly one frp client"
status=$(quillond status --system 2>&1 | tr -d '\r') || fail "status --system failed: $status"
grep -q '^quillond system service: running (pid ' <<<"$status" || fail "status --system: $status"
grep -q "^Last sign-in: $account, tunnel up" <<<"$status" || fail "status --system: $status"
say "status --system: $(head -2 <<<"$status" | tr '\n' ' ')"
user_fc=$(proc_count _quillonfc.exe)
env -u WINEPATH -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM wine "$release/quillon.exe" >>"$run_dir/client.log" 2>&1 </dev/null &
window_pid=$!
shown=
for _ in $(seq 40); do
  window windows quillon.exe 2>/dev/null | grep -q 'visible=1 .*title=Quillon v' && { shown=1; break; }
  sleep 0.5
done
[[ -n $shown ]] || fail "the window started while the service runs does not open"
# Past two of the supervision ticks a tunnel of its own would have.
sleep 5
[[ $(proc_count _quillonfc.exe) == "$user_fc" && $(service_client_count) == 1 ]] ||
  fail "the window started a frp client of its own beside the service's"
window end quillon.exe >/dev/null || fail "the window could not be asked to end"
for _ in $(seq 20); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.5; done
! kill -0 "$window_pid" 2>/dev/null || fail "the window did not end when asked"
[[ $(service_client_count) == 1 ]] || fail_service "the window's end took the service's frp client with it"
fetch_page "the service, after the window ended"
say "the window started while the service runs opened without a frp client of its own and ended, the service's tunnel untouched"

# 5. Stopped: no client, no configuration; started again.
wine sc stop Quillon </dev/null >/dev/null 2>&1 || fail "sc stop Quillon failed"
wait_state STOPPED
[[ $(sc_value WIN32_EXIT_CODE) == 0 ]] || fail_service "the stopped service reports $(sc_value WIN32_EXIT_CODE)"
for _ in $(seq 20); do [[ $(service_client_count) == 0 ]] && break; sleep 0.5; done
[[ $(service_client_count) == 0 ]] || fail_service "the stop left the frp client running"
[[ ! -e $data_dir/state/_quillonfc.ini ]] || fail_service "the stop left the frp configuration"
grep -q 'A stop from the service control manager received: stopping the tunnel and signing out' "$service_log" ||
  fail_service "the service's log does not tell of the stop"
say "sc stop: the service stopped, its frp client and configuration are gone"
wine net start Quillon </dev/null >/dev/null 2>&1 || fail "net start Quillon failed"
service_runs
wait_proxies 2
fetch_page "the service started again"

# 6. Wine started afresh: its manager starts the automatic service, no
# window runs. Wine traces the event log's lines (it keeps no event log).
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
WINEDEBUG=-all,trace+eventlog wineserver -p
WINEDEBUG=-all,trace+eventlog wine sc query Quillon </dev/null >/dev/null 2>"$run_dir/wine-boot.log" || true
service_runs
wait_proxies 3
fetch_page "the service started with Wine"
[[ $(proc_count quillon.exe) == 0 ]] || fail "a window runs"
grep -q 'ReportEventW L"quillond .* started for demo' "$run_dir/wine-boot.log" ||
  fail_service "no event of the service's start: $(grep -c eventlog "$run_dir/wine-boot.log") event lines"
say "started with Wine's service manager, before any window: the page came through; the event log had its lines"
wine sc stop Quillon </dev/null >/dev/null 2>&1 || true
wait_state STOPPED

# 7. Forgotten, removed.
out=$(quillond logout --system 2>&1) || fail "logout --system failed: $out"
grep -q '^ProtectedPassword=' "$settings" && fail "logout --system left the protected password"
grep -q '^cbautologin=0' "$settings" || fail "logout --system left the automatic login on"
out=$(quillond uninstall-service 2>&1) || fail "uninstall-service failed: $out"
# A deleted service leaves the manager once the last handle to it is closed,
# which the manager may see a moment after the program ended.
for _ in $(seq 20); do
  wine sc query Quillon </dev/null >/dev/null 2>&1 || break
  sleep 0.5
done
if wine sc query Quillon </dev/null >/dev/null 2>&1; then fail "uninstall-service left the service"; fi
if wine reg query "$event_source_key" </dev/null >/dev/null 2>&1; then
  fail "uninstall-service left the event log source"
fi
say "logout --system forgot the password; uninstall-service removed the service and its event log source"

# 8. The installer's service setup.
rm -rf "$service_dir"
setup=$(realpath "$build/Quillon-setup-x64.exe")
service_uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon Service'
user_uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon'
user_dir=$(winepath -u "$(wine cmd /c echo '%LOCALAPPDATA%' </dev/null 2>/dev/null | tr -d '\r')\\Programs\\Quillon" 2>/dev/null)
service_install() {
  timeout 180 wine "$setup" /S /SERVICE </dev/null >>"$run_dir/client.log" 2>&1 ||
    fail_service "$1: the installer with /S /SERVICE failed or did not return within 180 s"
}
service_install "the service install"
[[ -f $service_dir/quillond.exe && -f $service_dir/uninstall.exe && -f $service_dir/qt.conf &&
  -f $service_dir/LICENSE.txt && -d $service_dir/licenses ]] ||
  fail "the service install did not put quillond.exe, its uninstaller, qt.conf and the notices into $service_dir: $(ls "$service_dir" 2>&1 | tr '\n' ' ')"
cmp -s "$service_dir/quillond.exe" "$release/quillond.exe" || fail "the service's quillond.exe is not the release's"
[[ ! -e $service_dir/quillon.exe && ! -e $service_dir/platforms && ! -e $service_dir/Qt6Widgets.dll ]] ||
  fail "the service install brought the window's program or what only it loads: $(ls "$service_dir" | tr '\n' ' ')"
entry=$(wine reg query "$service_key" </dev/null 2>/dev/null | tr -d '\r') || true
grep -qF '"C:\Program Files\Quillon Service\quillond.exe" run --system --service' <<<"$entry" ||
  fail "the service install did not register the service from $service_dir: $entry"
grep -q 'ObjectName *REG_SZ *LocalSystem$' <<<"$entry" || fail "the service does not run as LocalSystem: $entry"
grep -q 'Start *REG_DWORD *0x2$' <<<"$entry" || fail "the service does not start automatically: $entry"
# The machine's uninstall entries are in the 64-bit view of the registry
# (reg alone may be the 32-bit one).
uninstall_entry=$(wine reg query "$service_uninstall_key" /reg:64 </dev/null 2>/dev/null | tr -d '\r') || true
grep -qF 'UninstallString    REG_SZ    "C:\Program Files\Quillon Service\uninstall.exe"' <<<"$uninstall_entry" ||
  fail "the service install wrote no uninstall entry for its uninstaller: $uninstall_entry"
[[ $(sc_state) == STOPPED ]] || fail_service "the service install started the service without a login: $(sc_state)"
if wine reg query "$user_uninstall_key" </dev/null >/dev/null 2>&1 || [[ -e $user_dir/quillon.exe ]]; then
  fail "the service install installed the per-user program too"
fi
say "the installer put quillond.exe and the DLLs it loads into $service_dir and registered the service from there"
out=$(printf '%s\n' "$password" | wine "$service_exe" login "$account" --system 2>&1) ||
  fail "login --system failed after the service install: $out"
wine net start Quillon </dev/null >/dev/null 2>&1 || fail_service "net start Quillon failed after the service install"
service_runs
wait_proxies 4
fetch_page "the service set up by the installer"
say "the service the installer set up runs and carries the page"

# Installed again over the running service.
before=$client
service_install "the service install over the running service"
pids_ended "$before" || fail_service "the service's old process still runs after the install over it"
service_runs
[[ $client != "$before" ]] || fail_service "the install over the running service did not start it anew"
wait_proxies 5
fetch_page "the service after the install over it"
say "installed over the running service: stopped, replaced and started again, the page came through"

# The service's uninstaller (it runs from a copy of itself and returns at
# once).
wine "$service_dir/uninstall.exe" /S /RemoveSettings </dev/null >>"$run_dir/client.log" 2>&1 ||
  fail "the service's uninstaller failed"
for _ in $(seq 120); do
  [[ ! -e $service_dir && $(window count Un.exe) == 0 ]] && break
  sleep 0.5
done
[[ ! -e $service_dir ]] || fail_service "the service's uninstall left $service_dir: $(ls "$service_dir" | tr '\n' ' ')"
for _ in $(seq 20); do
  wine sc query Quillon </dev/null >/dev/null 2>&1 || break
  sleep 0.5
done
if wine sc query Quillon </dev/null >/dev/null 2>&1; then fail "the service's uninstall left the service"; fi
[[ -z $(proc_match='Quillon Service' proc_pids quillond.exe) ]] || fail "the service's uninstall left its process running"
for _ in $(seq 20); do [[ $(service_client_count) == 0 ]] && break; sleep 0.5; done
[[ $(service_client_count) == 0 ]] || fail "the service's uninstall left its frp client running"
if wine reg query "$service_uninstall_key" /reg:64 </dev/null >/dev/null 2>&1; then
  fail "the service's uninstall left its entry"
fi
if wine reg query "$event_source_key" </dev/null >/dev/null 2>&1; then fail "the service's uninstall left the event log source"; fi
grep -q '^ProtectedPassword=' "$settings" && fail "the service's uninstall with /RemoveSettings left the protected password"
say "the service's uninstaller forgot the password, removed the service, its folder and its entry"
rm -rf "$service_dir" "$data_dir"
