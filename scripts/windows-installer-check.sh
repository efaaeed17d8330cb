#!/usr/bin/env bash
# The installer and its uninstaller under Wine keep to their own folder, and a
# newer install brings a running program back (run by
# scripts/windows-release-check.sh after its own installer steps):
#   1. a portable copy (the zipped release unpacked into another folder) runs
#      with its tunnel while the installer installs and the uninstaller
#      uninstalls: its program and its frp client keep running, the same
#      processes, and the page still comes through;
#   2. the uninstall leaves the user's files in the installation folder
#      (mine.dll, platforms\mine.txt) and removes everything it installed;
#   3. the portable copy's desktop shortcut and Run value stay through the
#      uninstall; the installed copy's go;
#   4. a newer install over the running installed program ends it (Windows'
#      request to end) and starts it again, which signs in by itself and
#      carries the page; run by a user, it asks first and its last page does
#      not offer to start a second copy; the frp client that a program ended
#      by force left running is ended and its file removed; an installed
#      program that ignores the request (a stand-in that refuses WM_CLOSE) is
#      ended by force after the wait, the installer returns, and the real
#      program starts again;
#   4b. quillond.exe run from the installation folder (in its console) is
#      asked to end by a newer install, with Ctrl-C, and ends with its frp
#      client, which does not come back; the install replaces it; one that
#      ignores Ctrl-C (a stand-in) is ended by force after the wait;
#   5. the uninstall with /RemoveSettings, while quillond runs from the
#      folder, ends it and its frp client for good, removes setting.ini, the
#      passwords of the accounts it names (Quillon/ACCOUNT in the credential
#      store), and no other account's, and the password of the proxy it names
#      (Quillon/proxy:USER@HOST:PORT, the user with characters outside the
#      ANSI code page), and no other proxy's; lines with wildcards in the
#      installation's own list of files delete none of the user's files;
#   6. the installer speaks the language Language=en|zh of the installation's
#      setting.ini names, else English on an English system and Chinese on a
#      Chinese one, and records it in its uninstall entry;
#   7. no Start-menu entry for the service is made, and the one an earlier
#      release made (it ran service-setup.cmd of the folder as administrator)
#      goes with that file when a newer release is installed over it;
#   8. a list of files already in a folder chosen for the installation (with
#      wildcards, ..\, a path of another folder and another program's file)
#      is not taken over: the uninstall deletes none of those files, in the
#      folder or outside it.
# With QUILLON_CHECK_KEEP_GOING=1 a failed check is reported and the run goes
# on with the next one where it can, failing at its end: one run then shows
# every fault of an installer.
#
# usage: scripts/windows-installer-check.sh BUILD_WIN_DIR  (WINEPREFIX set;
#   BUILD_WIN_DIR/Quillon-setup-x64.exe made by scripts/windows-installer.sh)
set -euo pipefail
source "$(dirname "$0")/windows-check-lib.sh"

setup=$(realpath "$build/Quillon-setup-x64.exe")
[[ -f $setup ]] || fail "no installer $build/Quillon-setup-x64.exe"
portable=$program
portable_base=$run_base
win_path() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }
install_win="$(win_path LOCALAPPDATA)\\Programs\\Quillon"
install_dir=$(unix_path "$install_win")
desktop_win="$(win_path USERPROFILE)\\Desktop"
desktop=$(unix_path "$desktop_win")
[[ -n $install_dir && -n $desktop ]] || fail "cannot find the user's folders in the Wine prefix"
# The prefix is this run's: what earlier checks left in the installation
# folder (setting.ini) goes.
rm -rf "$install_dir"
# A new prefix links the user's desktop to the home folder, which other runs
# share: this run's desktop is a folder of the prefix.
if [[ -L $desktop ]]; then
  rm "$desktop"
  mkdir "$desktop"
fi

# A small Windows helper (built with the mingw-w64 compiler of the Windows
# build): shell links, the credential store, and a stand-in program that does
# not answer Windows' request to end.
tool_dir=$build/tools
tool=$tool_dir/installer-check-tool.exe
if [[ ! -f $tool || $tool -ot ${BASH_SOURCE[0]} ]]; then
  mkdir -p "$tool_dir"
  cat >"$tool_dir/installer-check-tool.c" <<'C'
#define COBJMACROS
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincred.h>
#include <stdio.h>
#include <wchar.h>

/* Writes or reads a shell link the way the shell does; the target is read
   from the link's item list (Wine keeps the plain path in the ANSI code page
   only). */
static int link_write(const wchar_t* lnk, const wchar_t* target)
{
    IShellLinkW* link = NULL;
    IPersistFile* file = NULL;
    HRESULT hr = CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void**)&link);
    if (SUCCEEDED(hr))
        hr = IShellLinkW_SetPath(link, target);
    if (SUCCEEDED(hr))
        hr = IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void**)&file);
    if (SUCCEEDED(hr))
        hr = IPersistFile_Save(file, lnk, TRUE);
    if (file)
        IPersistFile_Release(file);
    if (link)
        IShellLinkW_Release(link);
    return SUCCEEDED(hr) ? 0 : 1;
}

static int link_target(const wchar_t* lnk)
{
    IShellLinkW* link = NULL;
    IPersistFile* file = NULL;
    wchar_t path[MAX_PATH] = L"";
    HRESULT hr = CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void**)&link);
    if (SUCCEEDED(hr))
        hr = IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void**)&file);
    if (SUCCEEDED(hr))
        hr = IPersistFile_Load(file, lnk, STGM_READ);
    PIDLIST_ABSOLUTE items = NULL;
    if (SUCCEEDED(hr))
        hr = IShellLinkW_GetIDList(link, &items);
    if (SUCCEEDED(hr) && (!items || !SHGetPathFromIDListW(items, path)))
        hr = E_FAIL;
    CoTaskMemFree(items);
    if (file)
        IPersistFile_Release(file);
    if (link)
        IShellLinkW_Release(link);
    if (FAILED(hr))
        return 1;
    char u[4 * MAX_PATH];
    WideCharToMultiByte(CP_UTF8, 0, path, -1, u, sizeof u, NULL, NULL);
    printf("%s\n", u);
    return 0;
}

/* The value NAME under the user's Run key (reg.exe prints through the ANSI
   code page, which loses the Chinese characters of a path). */
static const wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

static int run_set(const wchar_t* name, const wchar_t* value)
{
    return RegSetKeyValueW(HKEY_CURRENT_USER, run_key, name, REG_SZ, value,
                           (DWORD)((wcslen(value) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS ? 0 : 1;
}

static int run_get(const wchar_t* name)
{
    wchar_t value[2048];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, name, RRF_RT_REG_SZ, NULL, value, &size) != ERROR_SUCCESS)
        return 1;
    char u[4 * 2048];
    WideCharToMultiByte(CP_UTF8, 0, value, -1, u, sizeof u, NULL, NULL);
    printf("%s\n", u);
    return 0;
}

/* A user's click on the default button (control 1: Next, Install, OK,
   Finish) of a dialog window of the processes named NAME: a message box
   first, as it blocks the window behind it. Prints how many dialog windows
   they show, each visible check box of the clicked window and its pages
   ("checkbox checked=0|1"), and the button's text. */
static DWORD owner_pids[256];
static int owner_count;
static HWND dialogs[16];
static int dialog_count;

static BOOL CALLBACK find_dialog(HWND h, LPARAM lp)
{
    (void)lp;
    DWORD pid = 0;
    wchar_t cls[64] = L"";
    GetWindowThreadProcessId(h, &pid);
    GetClassNameW(h, cls, 64);
    for (int i = 0; i < owner_count; i++)
        if (owner_pids[i] == pid && IsWindowVisible(h) && !wcscmp(cls, L"#32770") && dialog_count < 16)
            dialogs[dialog_count++] = h;
    return TRUE;
}

static BOOL CALLBACK print_checkbox(HWND h, LPARAM lp)
{
    (void)lp;
    wchar_t cls[64] = L"";
    GetClassNameW(h, cls, 64);
    LONG type = GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK;
    if (!wcscmp(cls, L"Button") && IsWindowVisible(h) && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX))
        printf("checkbox checked=%d\n", SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED);
    return TRUE;
}

static int press(const wchar_t* name)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e;
    e.dwSize = sizeof e;
    if (snap != INVALID_HANDLE_VALUE && Process32FirstW(snap, &e)) {
        do {
            if (!_wcsicmp(e.szExeFile, name) && owner_count < 256)
                owner_pids[owner_count++] = e.th32ProcessID;
        } while (Process32NextW(snap, &e));
    }
    if (snap != INVALID_HANDLE_VALUE)
        CloseHandle(snap);
    EnumWindows(find_dialog, 0);
    printf("dialogs=%d\n", dialog_count);
    HWND target = NULL;
    for (int pass = 0; pass < 2 && !target; pass++) {
        for (int i = 0; i < dialog_count && !target; i++) {
            HWND b = GetDlgItem(dialogs[i], 1);
            /* A window that owns another (the setup window behind a message
               box) is disabled while the other shows. */
            if (b && IsWindowEnabled(b) && IsWindowEnabled(dialogs[i]) &&
                (pass == 1 || GetWindow(dialogs[i], GW_OWNER)))
                target = dialogs[i];
        }
    }
    if (!target)
        return 1;
    EnumChildWindows(target, print_checkbox, 0);
    HWND button = GetDlgItem(target, 1);
    wchar_t text[128] = L"";
    GetWindowTextW(button, text, 128);
    char u[512];
    WideCharToMultiByte(CP_UTF8, 0, text, -1, u, sizeof u, NULL, NULL);
    printf("pressed %s\n", u);
    PostMessageW(button, BM_CLICK, 0, 0);
    return 0;
}

static BOOL WINAPI ignore_console_event(DWORD type)
{
    (void)type;
    return TRUE;
}

/* A console of its own, as a user's command prompt: runs DAEMON in it (its
   output appended to LOG), and once the file GO exists, INSTALLER, started
   from the same console and process group, as a user would start it from
   there; waits for INSTALLER and prints its exit code. This process ignores
   the console's Ctrl-C (with a handler: the attribute that ignores it would
   pass on to DAEMON). */
static int console_pair(const wchar_t* log, const wchar_t* go, wchar_t* daemon, wchar_t* installer)
{
    SetConsoleCtrlHandler(ignore_console_event, TRUE);
    FreeConsole();
    if (!AllocConsole()) {
        fprintf(stderr, "no console: %lu\n", GetLastError());
        return 1;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE out = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS, 0,
                             NULL);
    if (out == INVALID_HANDLE_VALUE)
        return 1;
    STARTUPINFOW si = {sizeof si};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(NULL, daemon, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        fprintf(stderr, "cannot start the daemon: %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(out);
    while (GetFileAttributesW(go) == INVALID_FILE_ATTRIBUTES)
        Sleep(200);
    STARTUPINFOW plain = {sizeof plain};
    if (!CreateProcessW(NULL, installer, NULL, NULL, FALSE, 0, NULL, NULL, &plain, &pi)) {
        fprintf(stderr, "cannot start the installer: %lu\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    printf("installer exit code %lu\n", code);
    return 0;
}

static LRESULT CALLBACK hold_proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_CLOSE || (m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE) || m == WM_QUERYENDSESSION)
        return 0;
    return DefWindowProcW(h, m, w, l);
}

int wmain(int argc, wchar_t** argv)
{
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (argc == 4 && !wcscmp(argv[1], L"link-write"))
        return link_write(argv[2], argv[3]);
    if (argc == 3 && !wcscmp(argv[1], L"link-target"))
        return link_target(argv[2]);
    if (argc == 4 && !wcscmp(argv[1], L"run-set"))
        return run_set(argv[2], argv[3]);
    if (argc == 3 && !wcscmp(argv[1], L"run-get"))
        return run_get(argv[2]);
    if (argc == 5 && !wcscmp(argv[1], L"cred-write")) {
        CREDENTIALW c = {0};
        c.Type = CRED_TYPE_GENERIC;
        c.TargetName = argv[2];
        c.UserName = argv[3];
        c.CredentialBlobSize = (DWORD)(wcslen(argv[4]) * sizeof(wchar_t));
        c.CredentialBlob = (BYTE*)argv[4];
        c.Persist = CRED_PERSIST_LOCAL_MACHINE;
        return CredWriteW(&c, 0) ? 0 : 1;
    }
    if (argc == 3 && !wcscmp(argv[1], L"cred-has")) {
        CREDENTIALW* c = NULL;
        if (CredReadW(argv[2], CRED_TYPE_GENERIC, 0, &c)) {
            CredFree(c);
            printf("yes\n");
        } else {
            printf("no\n");
        }
        return 0;
    }
    if (argc == 3 && !wcscmp(argv[1], L"press"))
        return press(argv[2]);
    if (argc == 6 && !wcscmp(argv[1], L"console-pair"))
        return console_pair(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 2 && !wcscmp(argv[1], L"hold-console")) {
        /* A console program that ignores Ctrl-C and Ctrl-Break. */
        SetConsoleCtrlHandler(NULL, TRUE);
        SetConsoleCtrlHandler(ignore_console_event, TRUE);
        for (;;)
            Sleep(1000);
    }
    if (argc == 2 && !wcscmp(argv[1], L"hold")) {
        WNDCLASSW wc = {0};
        wc.lpfnWndProc = hold_proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"QuillonCheckHold";
        RegisterClassW(&wc);
        HWND h = CreateWindowW(wc.lpszClassName, L"hold", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL,
                               wc.hInstance, NULL);
        ShowWindow(h, SW_SHOWNOACTIVATE);
        MSG msg;
        while (GetMessageW(&msg, NULL, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return 0;
    }
    fprintf(stderr, "usage: installer-check-tool link-write LNK TARGET | link-target LNK |"
                    " run-set NAME VALUE | run-get NAME | cred-write TARGET USER SECRET | cred-has TARGET |"
                    " press NAME | hold | hold-console | console-pair LOG GO DAEMON INSTALLER\n");
    return 2;
}
C
  x86_64-w64-mingw32-gcc -municode -O2 -Wall -o "$tool.tmp" "$tool_dir/installer-check-tool.c" -lole32 -luuid -ladvapi32 -lshell32
  mv -f "$tool.tmp" "$tool"
fi
tool() { wine "$tool" "$@" </dev/null 2>/dev/null | tr -d '\r'; }

failures=()
# A check that did not hold: the run ends here, or with
# QUILLON_CHECK_KEEP_GOING=1 it is noted and the run goes on.
bad() {
  [[ -n ${QUILLON_CHECK_KEEP_GOING:-} ]] || fail "$*"
  echo "windows installer: FAILED: $*" >&2
  failures+=("$*")
}

install() {
  local label=$1 file=${2:-$setup}
  timeout 120 wine "$file" /S </dev/null >>"$run_dir/client.log" 2>&1 ||
    fail "$label: the installer failed or did not return within 120 s"
  [[ -f $install_dir/quillon.exe && -f $install_dir/uninstall.exe ]] || fail "$label: the program is not in $install_dir"
}
# The uninstaller runs from a copy of itself (Un.exe in a temporary folder)
# and returns at once: done when that copy has ended.
uninstall() {
  local label=$1
  shift
  wine "$install_dir/uninstall.exe" /S "$@" </dev/null >>"$run_dir/client.log" 2>&1 || fail "$label: the uninstaller failed"
  for _ in $(seq 120); do
    [[ ! -f $install_dir/uninstall.exe && $(window count Un.exe) == 0 ]] && return 0
    sleep 0.5
  done
  fail "$label: the uninstaller did not end within 60 s"
}
# What is in the folder $1, as "./a ./b/c " (nothing when it is gone).
left_in() { (cd "$1" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ') || true; }
run_value() { tool run-get Quillon || true; }
# Linux process ids of the copy whose folder matches $1 running $2.
copy_pids() { proc_match=$1 proc_pids "$2" | sort | tr '\n' ' '; }
installed_match='Programs[/\\]Quillon'
# Waits up to 30 s until the copy $1 runs neither program (the window or
# quillond) nor frp client.
copy_ended() {
  for _ in $(seq 60); do
    [[ -z $(copy_pids "$1" quillon.exe)$(copy_pids "$1" quillond.exe)$(copy_pids "$1" _quillonfc.exe) ]] && return 0
    sleep 0.5
  done
  return 1
}
# Waits up to 10 s for a program of the installed copy; sets started.
# Each start of a program signs in once more at frps.
signins=0
signed_in() {
  signins=$((signins + 1))
  wait_proxies "$signins"
}
# The installed program running with its tunnel: started here when a check
# before left none (a run with QUILLON_CHECK_KEEP_GOING goes on with it).
installed_running() {
  [[ -n $(copy_pids "$installed_match" quillon.exe) ]] && return 0
  start_client
  signed_in
  one_frp_client "installed, started again"
}
installed_started() {
  for _ in $(seq 20); do
    started=$(copy_pids "$installed_match" quillon.exe)
    [[ -n $started ]] && return 0
    sleep 0.5
  done
  return 1
}

# 1-3. A portable copy with its tunnel, its desktop shortcut and its Run
# value, while the installed copy is installed and uninstalled.
start_client
signed_in
fetch_page "portable copy"
one_frp_client "portable copy"
portable_program=$(copy_pids "$portable_base" quillon.exe)
portable_client=$(copy_pids "$portable_base" _quillonfc.exe)
portable_win=$(winepath -w "$portable")
tool link-write "$desktop_win\\Quillon.lnk" "$portable_win" >/dev/null || fail "cannot make the desktop shortcut"
[[ $(tool link-target "$desktop_win\\Quillon.lnk") == "$portable_win" ]] ||
  fail "the desktop shortcut does not point at $portable_win"
tool run-set Quillon "\"$portable_win\"" || fail "cannot write the Run value"
[[ $(run_value) == "\"$portable_win\"" ]] || fail "the Run value reads back as '$(run_value)'"
portable_alive() {
  local label=$1
  if [[ $(copy_pids "$portable_base" quillon.exe) != "$portable_program" ||
    $(copy_pids "$portable_base" _quillonfc.exe) != "$portable_client" ]]; then
    bad "$label ended the portable copy's program or frp client (running now: $(copy_pids "$portable_base" quillon.exe)/$(copy_pids "$portable_base" _quillonfc.exe), before: $portable_program/$portable_client)"
    return 1
  fi
  fetch_page "portable copy after the $label"
}
install "install beside a running portable copy"
portable_alive "install" &&
  echo "windows installer: the install left the running portable copy and its frp client alone"

echo mine >"$install_dir/mine.dll"
echo mine >"$install_dir/platforms/mine.txt"
uninstall "uninstall beside a running portable copy"
portable_alive "uninstall" &&
  echo "windows installer: the uninstall left the running portable copy and its frp client alone"
left=$(left_in "$install_dir")
[[ $left == "./mine.dll ./platforms ./platforms/mine.txt " ]] &&
  echo "windows installer: the uninstall removed what it installed and left the user's files" ||
  bad "the uninstall did not leave exactly the user's files mine.dll and platforms\\mine.txt: '$left'"
if [[ ! -f $desktop/Quillon.lnk ]]; then
  bad "the uninstall removed the portable copy's desktop shortcut"
elif [[ $(tool link-target "$desktop_win\\Quillon.lnk") != "$portable_win" ]]; then
  bad "the portable copy's desktop shortcut changed"
else
  echo "windows installer: the portable copy's desktop shortcut stayed"
fi
if [[ $(run_value) != "\"$portable_win\"" ]]; then
  bad "the uninstall removed or changed the portable copy's Run value: '$(run_value)'"
else
  echo "windows installer: the portable copy's Run value stayed"
fi
window end quillon.exe >/dev/null 2>&1 || true
copy_ended "$portable_base" || fail "the portable copy did not end on Windows' request to end"
# The user's files again, for the uninstall at the end.
mkdir -p "$install_dir/platforms"
echo mine >"$install_dir/mine.dll"
echo mine >"$install_dir/platforms/mine.txt"

# 4. The installed program running, a newer version installed over it.
install "first install"
cp "$run_dir/setting.ini" "$install_dir/setting.ini"
program=$install_dir/quillon.exe
proc_match=$installed_match
start_client
signed_in
fetch_page "installed"
one_frp_client "installed"
before_program=$(copy_pids "$installed_match" quillon.exe)
before_client=$fc_pid
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
newer=$run_dir/Quillon-setup-newer.exe
QUILLON_INSTALLER_VERSION=${version%.*}.$((${version##*.} + 1)) QUILLON_INSTALLER_OUT=$newer \
  bash scripts/windows-installer.sh "$build" >/dev/null
# The installed copy's desktop shortcut and Run value (the program makes
# both on the user's request); the uninstall at the end removes them.
tool link-write "$desktop_win\\Quillon.lnk" "$install_win\\quillon.exe" >/dev/null || fail "cannot make the desktop shortcut"
tool run-set Quillon "\"$install_win\\quillon.exe\"" || fail "cannot write the Run value"
started_at=$(date +%s)
install "newer version over the running program" "$newer"
echo "windows installer: the install over the running program returned after $(($(date +%s) - started_at)) s"
if ! pids_ended $before_program $before_client; then
  bad "the newer version's install left the program or its frp client running"
elif ! installed_started; then
  bad "the newer version's install ended the running program and did not start it again"
else
  client=${started%% *}
  signed_in
  fetch_page "started again by the installer"
  one_frp_client "started again by the installer"
  [[ $fc_pid != "$before_client" ]] || fail "the program started again kept the old frp client"
  echo "windows installer: a newer install ended the running program and started it again, which carries the page"
fi

# The same install run by a user: asked first, the program ends and starts
# again, and the last page does not offer to start a second copy. The user
# clicks the default button of each page and of the question.
installed_running
before_program=$(copy_pids "$installed_match" quillon.exe)
wine "$newer" </dev/null >>"$run_dir/client.log" 2>&1 &
setup_pid=$!
asked= last=
for _ in $(seq 120); do
  kill -0 "$setup_pid" 2>/dev/null || break
  if out=$(tool press "$(basename "$newer")"); then
    last=$out
    grep -q '^dialogs=2$' <<<"$out" && asked=1
  fi
  sleep 1
done
! kill -0 "$setup_pid" 2>/dev/null || fail "the interactive install did not end within 120 s of clicks"
[[ -n $asked ]] || bad "the interactive install over the running program did not ask first"
if grep -q '^checkbox checked=1$' <<<"$last"; then
  bad "the last page of the interactive install offers to start the program it has started again"
fi
if ! installed_started || [[ $started == "$before_program" ]]; then
  bad "the interactive install did not start the program it ended again"
else
  client=${started%% *}
  signed_in
  echo "windows installer: the interactive install asked, ended the running program and started it again"
fi

# The frp client of a program that was ended by force runs on without it:
# the install ends it (it is this installation's) and removes its file.
installed_running
window kill quillon.exe >/dev/null || fail "the installed program could not be ended"
sleep 1
orphan=$(copy_pids "$installed_match" _quillonfc.exe)
[[ -n $orphan && -f $install_dir/_quillonfc.exe ]] || fail "no frp client left running after the program was ended by force"
install "newer version over an orphaned frp client" "$newer"
if [[ $(copy_pids "$installed_match" _quillonfc.exe) == "$orphan" ]]; then
  bad "the install left the orphaned frp client running"
elif [[ -z $(copy_pids "$installed_match" quillon.exe) && -e $install_dir/_quillonfc.exe ]]; then
  bad "the install left the frp client's file _quillonfc.exe behind"
else
  echo "windows installer: the install ended the orphaned frp client and removed its file"
fi

# A program that does not answer Windows' request to end.
window end quillon.exe >/dev/null 2>&1 || true
copy_ended "$installed_match" || fail "the installed program did not end on Windows' request to end"
cp "$install_dir/quillon.exe" "$run_dir/quillon.exe"
cp "$tool" "$install_dir/quillon.exe"
wine "$install_dir/quillon.exe" hold </dev/null >>"$run_dir/client.log" 2>&1 &
held=$!
pids+=("$held")
for _ in $(seq 20); do
  [[ $(window visible quillon.exe) -ge 1 ]] && break
  sleep 0.5
done
[[ $(window visible quillon.exe) -ge 1 ]] || fail "the stand-in that ignores the request to end shows no window"
window end quillon.exe >/dev/null
sleep 2
kill -0 "$held" 2>/dev/null || fail "the stand-in ended on Windows' request to end"
started_at=$(date +%s)
install "newer version over a program that does not end" "$newer"
echo "windows installer: the install over a program that does not end returned after $(($(date +%s) - started_at)) s"
cmp -s "$install_dir/quillon.exe" "$run_dir/quillon.exe" || fail "the install did not put the program back in place"
if ! pids_ended "$held"; then
  bad "the install left running a program that did not end on request"
  kill "$held" 2>/dev/null || true
elif ! installed_started; then
  bad "the install that ended a program by force did not start it again"
else
  client=${started%% *}
  signed_in
  echo "windows installer: a program that did not end on request was ended by force and the program started again"
fi

# 4b. quillond run from the installation folder in a console, as a user
# runs it, and the installer started later. Left running, quillond would keep
# its program file locked and start its frp client again 2 s after the
# client was ended. Wine passes a console's Ctrl-C only to the processes of
# the sender's process group (Windows: to every process of the console), so
# the installer is started from quillond's console (the tool's).
window end quillon.exe >/dev/null 2>&1 || true
copy_ended "$installed_match" || fail "the installed program did not end on Windows' request to end"
daemon_log=$run_dir/quillond.log
touch "$daemon_log"
go=$run_dir/go
# $1: quillond's command line, $2: the installer's (Windows paths); client
# is the tool's process, which lives until the installer has ended.
start_pair() {
  rm -f "$go"
  env -u WINEPATH -u QT_PLUGIN_PATH wine "$tool" console-pair "$(winepath -w "$daemon_log")" "$(winepath -w "$go")" \
    "$1" "$2" </dev/null >"$run_dir/pair.out" 2>&1 &
  client=$!
  pids+=("$client")
}
# Starts the installer of the pair and waits up to 120 s for it.
pair_go() {
  local label=$1
  touch "$go"
  for _ in $(seq 240); do
    kill -0 "$client" 2>/dev/null || break
    sleep 0.5
  done
  ! kill -0 "$client" 2>/dev/null || fail "$label: the installer did not return within 120 s"
  grep -q 'installer exit code 0' "$run_dir/pair.out" || fail "$label: $(tr -d '\r' <"$run_dir/pair.out")"
}
daemon_running() {
  for _ in $(seq 20); do
    [[ -n $(copy_pids "$installed_match" quillond.exe) ]] && return 0
    sleep 0.5
  done
  return 1
}
# Whether an frp client of the installation runs again within 5 s (quillond's
# recovery starts one 2 s after it lost it).
client_comes_back() {
  for _ in $(seq 10); do
    [[ -n $(copy_pids "$installed_match" _quillonfc.exe) ]] && return 0
    sleep 0.5
  done
  return 1
}
asked_count() { grep -c 'Ctrl-C received: stopping the tunnel' "$daemon_log" || true; }
daemon_win="\"$install_win\\quillond.exe\" run"
newer_win="\"$(winepath -w "$newer")\" /S"
release_daemon=$build/release/Quillon/quillond.exe
start_pair "$daemon_win" "$newer_win"
signed_in
fetch_page "quillond from the installation folder"
one_frp_client "quillond from the installation folder"
before_daemon=$(copy_pids "$installed_match" quillond.exe)
before_client=$fc_pid
[[ -n $before_daemon ]] || fail "no quillond.exe of the installation runs"
asked_before=$(asked_count)
started_at=$(date +%s)
pair_go "newer version over a running quillond"
echo "windows installer: the install over a running quillond returned after $(($(date +%s) - started_at)) s"
if ! pids_ended $before_daemon $before_client; then
  bad "the install left quillond.exe of the installation folder or its frp client running"
elif (($(asked_count) <= asked_before)); then
  bad "the install ended quillond.exe without asking it first (no Ctrl-C in its console): $(tail -5 "$daemon_log")"
elif client_comes_back; then
  bad "quillond's frp client runs again after the install"
elif [[ -e $install_dir/_quillonfc.exe ]]; then
  bad "the install left the frp client's file _quillonfc.exe behind"
elif ! cmp -s "$install_dir/quillond.exe" "$release_daemon"; then
  bad "the install did not put the release's quillond.exe in place"
else
  echo "windows installer: a newer install asked quillond to end (Ctrl-C), which ended with its frp client; its program was replaced"
fi
# A quillond that ignores Ctrl-C is ended by force after the wait.
cp "$tool" "$install_dir/quillond.exe"
start_pair "\"$install_win\\quillond.exe\" hold-console" "$newer_win"
daemon_running || fail "the stand-in that ignores Ctrl-C did not start"
held=$(copy_pids "$installed_match" quillond.exe)
started_at=$(date +%s)
pair_go "newer version over a quillond that does not end"
echo "windows installer: the install over a quillond that does not end returned after $(($(date +%s) - started_at)) s"
if ! pids_ended $held; then
  bad "the install left running a quillond that ignored Ctrl-C"
elif ! cmp -s "$install_dir/quillond.exe" "$release_daemon"; then
  bad "the install did not put quillond.exe back in place after ending it by force"
else
  echo "windows installer: a quillond that ignored Ctrl-C was ended by force and replaced"
fi

# 5. The uninstall with /RemoveSettings while quillond runs from the folder
# (signed in before the passwords below are put into the store), started
# from its console.
start_pair "$daemon_win" "\"$install_win\\uninstall.exe\" /S /RemoveSettings"
signed_in
one_frp_client "quillond before the uninstall"
before_daemon=$(copy_pids "$installed_match" quillond.exe)
before_client=$fc_pid
# "Remove settings": the accounts the installation's setting.ini names
# lose their remembered password; another copy's account keeps its own.
# The program writes the list of accounts as JSON in its encoding: Base64
# three times over, the inner steps broken into lines of 76.
encode_step() { base64 -w76 | awk 'NR > 1 { printf "\r\n" } { printf "%s", $0 }'; }
encode() { printf '%s' "$1" | encode_step | encode_step | encode_step | tr -d '\r\n'; }
named=(demo 'second "account"' 'dritter-zugang@example.test')
stored='["demo","second \"account\"","dritter-zugang@example.test"]'
sed -i "s|^\[QUILLON_C\]\r\?\$|&\nStoredAccounts=$(encode "$stored")|" "$install_dir/setting.ini"
grep -q '^StoredAccounts=' "$install_dir/setting.ini" || fail "no [QUILLON_C] section in setting.ini"
for account in "${named[@]}" someone-else; do
  tool cred-write "Quillon/$account" "$account" secret >/dev/null || fail "cannot write the credential Quillon/$account"
  [[ $(tool cred-has "Quillon/$account") == yes ]] || fail "the credential Quillon/$account was not written"
done
# A proxy the tunnel went through, with its login (ProxyMode turned back to
# none keeps it, and its password in the store under the name the program
# gives it); the user's name has characters the ANSI code page does not
# hold (setting.ini is UTF-8).
proxy_user='代理 Müller'
proxy_host=proxy.example.test
sed -i "s|^\[QUILLON_C\]\r\?\$|&\nProxyMode=none\nProxyHost=$proxy_host\nProxyPort=3128\nProxyUser=$proxy_user|" \
  "$install_dir/setting.ini"
proxy_credentials=("Quillon/proxy:$proxy_user@$proxy_host:3128" "Quillon/proxy:other@$proxy_host:3128"
  "Quillon/proxy:$proxy_user@$proxy_host:8080")
for target in "${proxy_credentials[@]}"; do
  tool cred-write "$target" proxy secret >/dev/null || fail "cannot write the credential $target"
  [[ $(tool cred-has "$target") == yes ]] || fail "the credential $target was not written"
done
# Lines with wildcards in the installation's own list of files (put there
# by anyone who may change the folder) name the user's files too.
printf '*.dll\r\nplatforms\\*\r\nmine.???\r\n' | iconv -f UTF-8 -t UTF-16LE >>"$install_dir/install-files.txt"
asked_before=$(asked_count)
pair_go "uninstall with /RemoveSettings"
# The uninstaller runs from a copy of itself and returns at once.
for _ in $(seq 120); do
  [[ ! -f $install_dir/uninstall.exe && $(window count Un.exe) == 0 ]] && break
  sleep 0.5
done
copy_ended "$installed_match" || bad "the uninstall left the program, quillond or its frp client running"
if ! pids_ended $before_daemon $before_client; then
  bad "the uninstall left quillond.exe of the installation folder or its frp client running"
elif (($(asked_count) <= asked_before)); then
  bad "the uninstall ended quillond.exe without asking it first (no Ctrl-C in its console)"
elif client_comes_back; then
  bad "quillond's frp client runs again after the uninstall"
else
  echo "windows installer: the uninstall asked quillond to end, which ended with its frp client for good"
fi
[[ ! -e $install_dir/setting.ini ]] || bad "the uninstall with /RemoveSettings left setting.ini"
kept=()
for account in "${named[@]}"; do
  [[ $(tool cred-has "Quillon/$account") == no ]] || kept+=("$account")
done
if ((${#kept[@]})); then
  bad "the uninstall with /RemoveSettings left the remembered password of ${kept[*]} in the credential store"
elif [[ $(tool cred-has "Quillon/someone-else") != yes ]]; then
  bad "the uninstall removed the password of an account its setting.ini does not name"
else
  echo "windows installer: removing the settings removed the remembered passwords of the installation's accounts only"
fi
if [[ $(tool cred-has "${proxy_credentials[0]}") != no ]]; then
  bad "the uninstall with /RemoveSettings left the password of the proxy setting.ini names"
elif [[ $(tool cred-has "${proxy_credentials[1]}") != yes || $(tool cred-has "${proxy_credentials[2]}") != yes ]]; then
  bad "the uninstall removed the password of a proxy setting.ini does not name"
else
  echo "windows installer: removing the settings removed the password of the installation's proxy only"
fi
[[ ! -e $desktop/Quillon.lnk ]] || bad "the uninstall left the installed copy's desktop shortcut"
[[ -z $(run_value) ]] || bad "the uninstall left the installed copy's Run value: $(run_value)"
left=$(left_in "$install_dir")
[[ $left == "./mine.dll ./platforms ./platforms/mine.txt " ]] ||
  bad "the uninstall did not leave exactly the user's files: '$left'"

# 6. The installer's language: Language= of the installation's setting.ini
# decides, against the system's UI language; without it the system's UI
# language does (English for English, Chinese otherwise). Each silent install
# records the language it spoke in its uninstall entry (an LCID).
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon'
for case in "en zh_CN.UTF-8 0x409" "zh en_US.UTF-8 0x804" "- en_US.UTF-8 0x409" "- zh_CN.UTF-8 0x804"; do
  read -r language locale expected <<<"$case"
  rm -f "$install_dir/setting.ini"
  [[ $language == - ]] || printf '[QUILLON_C]\r\nLanguage=%s\r\n' "$language" >"$install_dir/setting.ini"
  label="the install with Language=$language on a $locale system"
  LANG=$locale LC_ALL=$locale timeout 120 wine "$setup" /S </dev/null >>"$run_dir/client.log" 2>&1 ||
    fail "$label failed or did not return within 120 s"
  spoken=$(wine reg query "$uninstall_key" /v Language </dev/null 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Language *REG_DWORD *//p')
  [[ $spoken == "$expected" ]] || bad "$label spoke language '$spoken', not $expected"
  uninstall "$label: uninstall"
done
rm -f "$install_dir/setting.ini"
echo "windows installer: the installer spoke the language of setting.ini, else of the system"

# 7. The service's entry: none now; an earlier release's goes, and so does
# the file it ran.
start_menu="$(win_path APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs"
old_entry_win="$start_menu\\Quillon service setup.lnk"
old_entry=$(unix_path "$old_entry_win")
install "fresh install"
if [[ -e $old_entry || -e $install_dir/service-setup.cmd ]]; then
  bad "the install made the Start-menu entry Quillon service setup or service-setup.cmd"
fi
printf '@echo off\r\n' >"$install_dir/service-setup.cmd"
printf 'service-setup.cmd\r\n' | iconv -f UTF-8 -t UTF-16LE >>"$install_dir/install-files.txt"
tool link-write "$old_entry_win" "$install_win\\service-setup.cmd" >/dev/null || fail "cannot make the old entry"
install "newer version over an earlier release's service entry" "$newer"
if [[ -e $old_entry ]]; then
  bad "the install left the earlier release's Start-menu entry Quillon service setup"
elif [[ -e $install_dir/service-setup.cmd ]]; then
  bad "the install left the earlier release's service-setup.cmd"
else
  echo "windows installer: the earlier release's service entry and service-setup.cmd went"
fi
uninstall "uninstall after the service entry"

# 8. A folder that already holds a list of files of that name: another
# program's, or one put there to have the uninstall delete what it names.
outside_dir=$run_dir/outside
mkdir -p "$outside_dir"
echo theirs >"$outside_dir/victim.txt"
shared_win="$(win_path LOCALAPPDATA)\\Shared Tools"
shared=$(unix_path "$shared_win")
mkdir -p "$shared/sub" "$shared/platforms"
for f in foreign.txt notes1.txt mine.dll sub/keep.txt platforms/theirs.dll; do echo theirs >"$shared/$f"; done
outside_file=$(dirname "$shared")/outside.txt
echo theirs >"$outside_file"
victim_win=$(winepath -w "$outside_dir/victim.txt")
printf '%s\r\n' '*.dll' 'notes?.txt' 'sub\*' 'platforms\*' '..\outside.txt' 'foreign.txt' "$victim_win" '\foreign.txt' \
  | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$shared/install-files.txt"
before=$(left_in "$shared")
wine cmd /c "$(winepath -w "$setup") /S /D=$shared_win" </dev/null >>"$run_dir/client.log" 2>&1 ||
  fail "the install into $shared_win failed"
[[ -f $shared/uninstall.exe ]] || fail "the install into $shared_win did not write its uninstaller"
wine "$shared/uninstall.exe" /S </dev/null >>"$run_dir/client.log" 2>&1 || fail "the uninstaller in $shared_win failed"
for _ in $(seq 120); do
  [[ ! -f $shared/uninstall.exe && $(window count Un.exe) == 0 ]] && break
  sleep 0.5
done
left=$(left_in "$shared")
expected=${before/.\/install-files.txt /}
if [[ $left != "$expected" ]]; then
  bad "the uninstall from a folder with another list of files left '$left', not '$expected'"
elif [[ ! -f $outside_file || ! -f $outside_dir/victim.txt ]]; then
  bad "the uninstall from a folder with another list of files deleted a file outside it"
else
  echo "windows installer: a list of files already in the chosen folder was not taken over: nothing it names was deleted"
fi
rm -rf "$shared" "$outside_file"

if ((${#failures[@]})); then
  fail "${#failures[@]} check(s) failed:$(printf '\n  %s' "${failures[@]}")"
fi
echo "windows installer: the installer and the uninstaller kept to their own folder, and a newer install started the program again"
