#!/usr/bin/env bash
# Unzips the Windows release into a folder whose name has Chinese characters
# and a blank and starts quillon.exe from it under Wine, with Qt's Windows
# platform on a virtual display (a real window and tray icon), against the
# demo back end and a real frps (Linux programs of build/) on loopback. Then:
#   1. the client signs in by itself and its packed frp client registers both
#      demo mappings at frps; a page served on loopback comes back through the
#      TCP mapping and through the HTTP mapping;
#   2. the title bar's close hides the window to the tray: the program and
#      its frp client keep running and the page still comes through;
#   3. a forced end (TerminateProcess, as taskkill /f) leaves the frp client
#      orphaned; a new start ends it and runs exactly one frp client of its
#      own, and the page comes through again;
#   3b. a kill -9 of the program from outside (a crash) does not cost the
#      automatic login: the next start signs in by itself and carries the page;
#   4. Windows' request to end the program (WM_CLOSE to all its windows, as
#      taskkill without /f, an installer or the restart manager send) ends it
#      and its frp client with it.
# On a failure it prints the frps log, the back end's log, the client's output
# and the processes and windows it sees.
#
# Then the installer (BUILD_WIN_DIR/Quillon-setup-x64.exe):
#   5. a silent install (/S) puts the program into the user's
#      %LOCALAPPDATA%\Programs\Quillon, the Start-menu shortcut and the
#      uninstall entry with all its values; the installed program signs in
#      with the settings put beside it and carries the page;
#   6. the same installer run again while the program and its tunnel run
#      closes them, keeps setting.ini byte for byte and starts the program
#      again, which signs in by itself and carries the page;
#   7. a silent uninstall while the tunnel is up stops the program and its
#      frp client and removes the Run value, the shortcut, the uninstall
#      entry and every file but setting.ini;
#   8. installed into a folder with Chinese characters and a blank, then
#      uninstalled, it leaves nothing there, nor its Start-menu shortcut;
#   9. the installer and the uninstaller keep to their own folder
#      (scripts/windows-installer-check.sh: a portable copy, the user's files,
#      another copy's shortcut and Run value, a program that does not end,
#      the remembered login).
# With QUILLON_SIGN_CA set (the certificate the build signed with), the
# signatures of quillon.exe, the installer and the installed uninstaller
# must verify against it.
#
# usage: scripts/windows-release-check.sh BUILD_WIN_DIR  (WINEPREFIX set)
set -euo pipefail
source "$(dirname "$0")/windows-check-lib.sh"

# 1. Sign-in and tunnel.
start_client
wait_proxies 1
fetch_page "first start"
one_frp_client "first start"
first_fc=$fc_pid

# 2. The title bar's close hides the window to the tray.
[[ $(window visible quillon.exe) -ge 1 ]] || fail "quillon.exe shows no window"
window close quillon.exe >/dev/null || fail "the window could not be closed"
hidden=
for _ in $(seq 20); do
  [[ $(window visible quillon.exe) == 0 ]] && { hidden=1; break; }
  sleep 0.5
done
[[ -n $hidden ]] || fail "the title bar's close did not hide the window to the tray"
# The icon is in the tray: the virtual display has no tray of its own, so
# Wine's desktop process shows its stand-alone tray window once a program
# adds an icon.
tray=
for _ in $(seq 20); do
  window windows explorer.exe | grep -q 'visible=1 .*class=__winex11_standalone_tray' && { tray=1; break; }
  sleep 0.5
done
[[ -n $tray ]] || fail "the window was hidden, but no tray icon shows (no Wine System Tray window)"
echo "windows release: the title bar's close hid the window and put the icon into the tray"
sleep 3
if ! kill -0 "$client" 2>/dev/null || [[ $(proc_count quillon.exe) != 1 ]]; then
  fail "quillon.exe ended on the title bar's close instead of hiding to the tray"
fi
one_frp_client "after the close"
[[ $fc_pid == "$first_fc" ]] || fail "the frp client was restarted by the title bar's close"
fetch_page "hidden to the tray"

# 3. A forced end orphans the frp client; a new start ends the orphan and
# runs exactly one client of its own.
window kill quillon.exe >/dev/null || fail "quillon.exe could not be ended"
wait "$client" 2>/dev/null || true
[[ $(proc_count quillon.exe) == 0 ]] || fail "quillon.exe still runs after its forced end"
one_frp_client "after the forced end"
orphan=$fc_pid
echo "windows release: the forced end left the frp client running (orphaned)"
start_client
wait_proxies 2
one_frp_client "second start"
[[ $fc_pid != "$orphan" ]] || fail "the second start kept the orphaned frp client instead of starting its own"
fetch_page "second start"
echo "windows release: the second start ended the orphaned frp client and runs exactly one of its own"

# 3b. A crash (the process killed from outside, as the system or a crash ends
# it, without Wine's orderly end) must not cost the automatic login: the next
# start signs in by itself and carries the page again.
crashed=$(proc_pids quillon.exe)
[[ -n $crashed ]] || fail "no quillon.exe to kill"
kill -9 $crashed
wait "$client" 2>/dev/null || true
[[ $(proc_count quillon.exe) == 0 ]] || fail "quillon.exe still runs after kill -9"
start_client
wait_proxies 3
one_frp_client "start after kill -9"
fetch_page "start after kill -9"
echo "windows release: the start after kill -9 signed in by itself and runs exactly one frp client"

# 4. Windows' request to end the program ends it and its frp client.
window end quillon.exe >/dev/null || fail "no window of quillon.exe to send the end request to"
ended=
for _ in $(seq 30); do
  if [[ $(proc_count quillon.exe) == 0 && $(proc_count _quillonfc.exe) == 0 ]]; then
    ended=1
    break
  fi
  sleep 1
done
[[ -n $ended ]] || fail "Windows' request to end quillon.exe did not end it and its frp client within 30 s"
echo "windows release: Windows' request to end quillon.exe ended it and its frp client"
echo "windows release: quillon.exe from the zip carried bytes through real frp, hid to the tray and replaced an orphaned frp client"

# 5. The installer, silent.
setup=$(realpath "$build/Quillon-setup-x64.exe")
[[ -f $setup ]] || fail "no installer $build/Quillon-setup-x64.exe"
win_path() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
install_dir=$(unix_path "$(win_path LOCALAPPDATA)\\Programs\\Quillon")
shortcut=$(unix_path "$(win_path APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon.lnk")
service_setup="$(dirname "$shortcut")/Quillon service setup.lnk"
[[ -n $install_dir && -n $shortcut ]] || fail "cannot find the user's folders in the Wine prefix"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
install() {
  local label=$1 entry value
  wine "$setup" /S </dev/null >>"$run_dir/client.log" 2>&1 || fail "$label: the installer failed"
  [[ -f $install_dir/quillon.exe && -f $install_dir/uninstall.exe && -f $install_dir/platforms/qwindows.dll ]] ||
    fail "$label: the program is not in $install_dir"
  [[ -f $shortcut ]] || fail "$label: no Start-menu shortcut $shortcut"
  # No entry of the user's runs anything as administrator: the service is
  # set up by the installer itself (/SERVICE, scripts/windows-service-check.sh).
  [[ ! -e $service_setup ]] || fail "$label: the per-user install made the Start-menu entry $service_setup"
  entry=$(wine reg query "$uninstall_key" </dev/null 2>/dev/null | tr -d '\r')
  for value in DisplayName DisplayVersion Publisher DisplayIcon UninstallString QuietUninstallString EstimatedSize; do
    grep -q "^ *$value " <<<"$entry" || fail "$label: the uninstall entry has no $value: $entry"
  done
  grep -q "DisplayVersion *REG_SZ *$version\$" <<<"$entry" ||
    fail "$label: the uninstall entry's version is not the build's ($version): $entry"
  echo "windows release: $label: installed into $install_dir with its shortcut and uninstall entry"
}
verify_signature() {
  [[ -n ${QUILLON_SIGN_CA:-} ]] || return 0
  osslsigncode verify -CAfile "$QUILLON_SIGN_CA" -in "$1" >"$run_dir/verify.log" 2>&1 ||
    { cat "$run_dir/verify.log"; fail "the signature of $1 does not verify"; }
  echo "windows release: the signature of $(basename "$1") verifies"
}
verify_signature "$folder/Quillon/quillon.exe"
verify_signature "$setup"
install "first install"
verify_signature "$install_dir/uninstall.exe"
cp "$run_dir/setting.ini" "$install_dir/setting.ini"
program=$install_dir/quillon.exe
proc_match='Programs[/\\]Quillon'
start_client
wait_proxies 3
fetch_page "installed"
one_frp_client "installed"

# 6. A newer version installed over the running program: settings kept.
# The newer installer packs the same files under the next version number.
cp "$install_dir/setting.ini" "$run_dir/setting-before.ini"
version=${version%.*}.$((${version##*.} + 1))
setup=$run_dir/Quillon-setup-newer.exe
QUILLON_INSTALLER_VERSION=$version QUILLON_INSTALLER_OUT=$setup bash scripts/windows-installer.sh "$build" >/dev/null
verify_signature "$setup"
before=$(proc_pids quillon.exe)
before_fc=$fc_pid
install "newer version over the running program"
wait "$client" 2>/dev/null || true
pids_ended $before $before_fc || fail "the newer version's install left the program or its frp client running"
cmp -s "$install_dir/setting.ini" "$run_dir/setting-before.ini" || fail "the newer version's install changed setting.ini"
# The installer starts the program it ended again.
client=
for _ in $(seq 20); do
  client=$(proc_pids quillon.exe)
  client=${client%%[[:space:]]*}
  [[ -n $client ]] && break
  sleep 0.5
done
[[ -n $client ]] || fail "the newer version's install did not start the program again"
wait_proxies 4
fetch_page "installed again"
one_frp_client "installed again"

# 7. Uninstalled while the tunnel is up; the Run value the program's start-up
# option writes goes too.
wine reg add "$run_key" /v Quillon /t REG_SZ /d "\"$(winepath -w "$program")\"" /f </dev/null >/dev/null 2>&1 ||
  fail "cannot write the Run value"
wine "$install_dir/uninstall.exe" /S </dev/null >>"$run_dir/client.log" 2>&1 || fail "the uninstaller failed"
# The uninstaller runs from a copy of itself and returns at once.
for _ in $(seq 60); do
  [[ ! -f $install_dir/uninstall.exe && ! -f $install_dir/quillon.exe ]] && break
  sleep 0.5
done
wait "$client" 2>/dev/null || true
[[ $(proc_count quillon.exe) == 0 && $(proc_count _quillonfc.exe) == 0 ]] ||
  fail "the uninstall left the program or its frp client running"
left=$(cd "$install_dir" && find . -mindepth 1 | sort | tr '\n' ' ')
[[ $left == "./setting.ini " ]] || fail "the uninstall left more than setting.ini: $left"
[[ ! -e $shortcut ]] || fail "the uninstall left the Start-menu shortcut"
[[ ! -e $service_setup ]] || fail "the uninstall left the Start-menu entry Quillon service setup"
if wine reg query "$uninstall_key" </dev/null >/dev/null 2>&1; then fail "the uninstall left its entry"; fi
if wine reg query "$run_key" /v Quillon </dev/null >/dev/null 2>&1; then fail "the uninstall left the Run value"; fi
echo "windows release: installed, a newer version installed over it with the settings kept, uninstalled with only setting.ini left"

# 8. A folder of the user's choice with Chinese characters and a blank: the
# whole program goes there, and the uninstall leaves nothing.
chosen_win="$(win_path LOCALAPPDATA)\\程序 目录\\Quillon"
chosen=$(unix_path "$chosen_win")
# /D= must come last and unquoted, blanks and all, which only a command line
# given whole (through cmd) keeps: wine would quote the argument.
wine cmd /c "$(winepath -w "$setup") /S /D=$chosen_win" </dev/null >>"$run_dir/client.log" 2>&1 ||
  fail "the install into $chosen_win failed"
for _ in $(seq 40); do
  [[ -f $chosen/uninstall.exe ]] && break
  sleep 0.5
done
[[ -f $chosen/quillon.exe && -f $chosen/platforms/qwindows.dll && -f $chosen/uninstall.exe ]] ||
  fail "the install into $chosen_win is incomplete: $(ls "$chosen" 2>&1 | tr '\n' ' ')"
[[ ! -e $install_dir/quillon.exe ]] || fail "the install into $chosen_win went to $install_dir"
wine "$chosen/uninstall.exe" /S </dev/null >>"$run_dir/client.log" 2>&1 || fail "the uninstaller in $chosen_win failed"
for _ in $(seq 60); do
  [[ ! -e $chosen ]] && break
  sleep 0.5
done
[[ ! -e $chosen ]] || fail "the uninstall left $chosen: $(cd "$chosen" && find . -mindepth 1 | tr '\n' ' ')"
[[ ! -e $shortcut ]] || fail "the uninstall from $chosen_win left the Start-menu shortcut"
echo "windows release: installed into and uninstalled from a folder with Chinese characters and a blank"

# 9. The installer and the uninstaller keep to their own folder.
bash scripts/windows-installer-check.sh "$build"
