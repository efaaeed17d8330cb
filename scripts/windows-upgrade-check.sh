#!/usr/bin/env bash
# The online upgrade of the zipped release under Wine, as a user meets it:
# the demo back end serves a newer release of quillon.exe and of the DLL its
# Qt platform plugin loads (platforms/qwindows.dll), signed with a key made
# for this run whose public half is in the program's setting.ini. Two minutes
# after the window shows, the update icon appears beside the user label (found
# on the virtual display by its colour); a click on it asks, and:
#   1. with a DLL on the server that does not match its signed digest, the
#      upgrade fails: the program says so, every file, setting.ini and the
#      tunnel stay as they were, nothing is left beside the files, and the
#      icon still offers the release;
#   2. with the right files on the server, a second click replaces the running
#      quillon.exe and the loaded DLL, the program ends and the new copy
#      starts by itself, signs in and carries the page through its tunnel;
#      the release date is stored and no *.old file is left after that start.
#
# usage: scripts/windows-upgrade-check.sh BUILD_WIN_DIR  (WINEPREFIX set)
set -euo pipefail
source "$(dirname "$0")/windows-check-lib.sh"

installed=$(dirname "$program")
release_date=$(date +%m/%d/%Y)
files="$run_dir/files"
key="$run_dir/release-key.hex"
public_key=$("$backend" gen-key --out "$key" | sed -n 's/^public-key //p')
[[ -n $public_key ]] || fail "gen-key printed no public key"
sed -i "s/^\[QUILLON_SERVICES\]\r\?\$/&\nUpdatePublicKey=$public_key/" "$installed/setting.ini"
grep -q "^UpdatePublicKey=$public_key" "$installed/setting.ini" || fail "no [QUILLON_SERVICES] section in setting.ini"
settings_before=$(grep -v '^UPDATEDATE=' "$installed/setting.ini" | sort)

# The newer release: the same files with a mark appended (a PE file keeps what
# follows its sections), so that the new files differ from the running ones.
mkdir -p "$files/platforms"
release_files=(quillon.exe platforms/qwindows.dll)
for f in "${release_files[@]}"; do
  cp "$installed/$f" "$files/$f"
  printf 'Quillon upgrade check %s\n' "$release_date" >>"$files/$f"
  cp "$installed/$f" "$run_dir/before-$(basename "$f")"
done
"$backend" sign-release --key "$key" --dir "$files" --version-date "$release_date" \
  --base-url "http://127.0.0.1:$backend_port/files/" --files "$(IFS=,; echo "${release_files[*]}")" >/dev/null ||
  fail "the release could not be signed"
"$backend" set-update-address --db "$db" --url "http://127.0.0.1:$backend_port/files/info.json" >/dev/null
# Served broken first: same size, other bytes than signed.
cp "$files/platforms/qwindows.dll" "$run_dir/good-qwindows.dll"
printf 'X' | dd of="$files/platforms/qwindows.dll" bs=1 seek=100 conv=notrunc status=none

# The main window on the display: the largest visible X window of the
# program's process. Sets win_x win_y win_w win_h.
main_window() {
  local pid=$1 id best=0 g x y w h
  for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    g=$(xdotool getwindowgeometry --shell "$id") || continue
    x=$(sed -n 's/^X=//p' <<<"$g") y=$(sed -n 's/^Y=//p' <<<"$g")
    w=$(sed -n 's/^WIDTH=//p' <<<"$g") h=$(sed -n 's/^HEIGHT=//p' <<<"$g")
    if ((w * h > best)); then
      best=$((w * h)) win_x=$x win_y=$y win_w=$w win_h=$h
    fi
  done
  ((best > 0))
}
shot() { import -silent -window root "$1"; }

# Waits for the update icon: a red spot of its size (its disc is #E62828,
# nothing else in the dark title bar is red) in the title bar's right part.
# Sets icon_x icon_y (its middle).
wait_update_icon() {
  local region box w h x y i
  region="360x70+$((win_x + win_w - 360))+$win_y"
  for i in $(seq 90); do
    shot "$run_dir/now.png"
    box=$(convert "$run_dir/now.png" -crop "$region" +repage -fuzz 8% -fill black +opaque '#E62828' \
      -fill white -opaque '#E62828' -format '%@' info: 2>/dev/null) || box=
    if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
      w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
      if ((w >= 10 && w <= 24 && h >= 10 && h <= 24)); then
        icon_x=$((win_x + win_w - 360 + x + w / 2)) icon_y=$((win_y + y + h / 2))
        echo "windows upgrade: the update icon showed at $icon_x,$icon_y (${w}x$h)"
        return 0
      fi
    fi
    kill -0 "$client" 2>/dev/null || fail "quillon.exe ended while waiting for the update icon"
    sleep 2
  done
  fail "no update icon showed within 3 minutes of the sign-in (red seen: '$box')"
}

# Answers the next message box of the program (title "Quillon", the main
# window's title holds the version too) with its default button (Enter), and
# waits until it is gone.
answer_box() {
  local label=$1 handle= i
  for i in $(seq 60); do
    handle=$(window enter quillon.exe Quillon 2>/dev/null) && break
    kill -0 "$client" 2>/dev/null || fail "$label: quillon.exe ended instead of asking"
    sleep 0.5
  done
  [[ -n $handle ]] || fail "$label: no message box within 30 s"
  for i in $(seq 60); do
    window windows quillon.exe | grep -q "^$handle visible=1" || return 0
    sleep 0.5
  done
  fail "$label: the message box stayed after Enter"
}

click_icon() {
  xdotool mousemove "$icon_x" "$icon_y" click 1
}

files_are() {
  local which=$1 f
  for f in "${release_files[@]}"; do
    case $which in
      before) cmp -s "$installed/$f" "$run_dir/before-$(basename "$f")" || return 1 ;;
      new) cmp -s "$installed/$f" "$files/$f" || return 1 ;;
    esac
  done
}

start_client
wait_proxies 1
fetch_page "before the upgrade"
client_pid=$(proc_pids quillon.exe)
main_window "$client_pid" || fail "quillon.exe shows no window on the display"
xdotool mousemove 0 0
wait_update_icon

# 1. The broken release.
# Two questions (upgrade now? this release?), then the failure is told.
click_icon
answer_box "the first question"
answer_box "the second question"
answer_box "the failure"
files_are before || fail "the failed upgrade changed the program's files"
# The staged downloads go once the upgrade call has returned, a moment after
# its message closed.
for _ in $(seq 20); do
  left=$(cd "$installed" && find . -name '*.old' -o -name '*.part' | tr '\n' ' ')
  [[ -z $left ]] && break
  sleep 0.5
done
[[ -z $left ]] || fail "the failed upgrade left files behind: $left"
[[ $(grep -v '^UPDATEDATE=' "$installed/setting.ini" | sort) == "$settings_before" ]] &&
  ! grep -q '^UPDATEDATE=' "$installed/setting.ini" || fail "the failed upgrade changed setting.ini"
kill -0 "$client" 2>/dev/null || fail "quillon.exe ended after the failed upgrade"
fetch_page "after the failed upgrade"
echo "windows upgrade: the broken release was refused and changed nothing"

# 2. The release fixed on the server: the icon offers it again.
cp "$run_dir/good-qwindows.dll" "$files/platforms/qwindows.dll"
click_icon
answer_box "the first question, again"
answer_box "the second question, again"
old_pid=$client_pid
for _ in $(seq 60); do
  kill -0 "$old_pid" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$old_pid" 2>/dev/null && fail "quillon.exe did not end after the upgrade"
files_are new || fail "the upgrade did not put the release's files in place"
client_pid=
for _ in $(seq 60); do
  client_pid=$(proc_pids quillon.exe)
  [[ -n $client_pid ]] && break
  sleep 0.5
done
[[ -n $client_pid ]] || fail "no new quillon.exe started after the upgrade"
client=$client_pid
echo "windows upgrade: the running quillon.exe and platforms/qwindows.dll were replaced; the new copy runs"
wait_proxies 2
fetch_page "after the upgrade"
grep -q "^UPDATEDATE=$release_date"$'\r'"\?\$" "$installed/setting.ini" ||
  fail "the release date was not stored: $(grep UPDATEDATE "$installed/setting.ini")"
left=$(cd "$installed" && find . -name '*.old' | tr '\n' ' ')
[[ -z $left ]] || fail "the new copy's start left $left"
echo "windows upgrade: the upgraded program signed in and carries the page; no *.old left"
