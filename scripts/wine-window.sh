#!/usr/bin/env bash
# Looks at and acts on the processes and windows of a Windows program running
# under Wine, the way a person or Windows itself would, for the release check.
# Wine's own tools fall short there: its tasklist is a stub, and taskkill
# (besides finding 64-bit programs only when started by the 64-bit loader)
# posts WM_CLOSE to every top-level window of the process, hidden ones too,
# which is Windows' request to end the program, not the title bar's close.
#
# usage: scripts/wine-window.sh COMMAND NAME   (WINEPREFIX set; NAME e.g. quillon.exe)
#   count NAME    prints how many processes of that executable name run
#   pids NAME     prints their Windows process ids, one a line
#   windows NAME  lists their top-level windows: handle, visible, minimised, class, title
#   visible NAME  prints how many of their top-level windows are visible
#   close NAME    the title bar's close button: WM_SYSCOMMAND SC_CLOSE posted to
#                 each visible top-level window of them; fails when there is none
#   end NAME      Windows' request to end them (what taskkill without /f does):
#                 WM_CLOSE posted to every top-level window of them, hidden ones
#                 too; fails when they have none
#   kill NAME     ends them at once (TerminateProcess, as taskkill /f)
#   enter NAME TITLE  a user's Enter on their visible window titled exactly
#                 TITLE (a message box): the window is brought to the front
#                 and the key typed; prints the window's handle (as windows
#                 does); fails when there is no such window
#
# The helper program (C, built with the mingw-w64 compiler of the Windows
# build) is made once into QUILLON_WINE_WINDOW_DIR (default build-win/tools).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:?set WINEPREFIX to a prefix made for this run}"
export WINEDEBUG=${WINEDEBUG:--all}
dir=${QUILLON_WINE_WINDOW_DIR:-$here/../build-win/tools}
exe=$dir/wine-window.exe
if [[ ! -f $exe || $exe -ot ${BASH_SOURCE[0]} ]]; then
  mkdir -p "$dir"
  cat >"$dir/wine-window.c" <<'C'
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <wchar.h>

static DWORD pids[1024];
static int npids;
static int nvisible;
static int nclosed;
static UINT close_message = WM_SYSCOMMAND;
static WPARAM close_wparam = SC_CLOSE;
static int only_visible = 1;

static void find_processes(const wchar_t* name)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e;
    e.dwSize = sizeof e;
    npids = 0;
    if (snap == INVALID_HANDLE_VALUE)
        return;
    if (Process32FirstW(snap, &e)) {
        do {
            if (!_wcsicmp(e.szExeFile, name) && npids < 1024)
                pids[npids++] = e.th32ProcessID;
        } while (Process32NextW(snap, &e));
    }
    CloseHandle(snap);
}

static int owned(HWND h)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    for (int i = 0; i < npids; i++)
        if (pids[i] == pid)
            return 1;
    return 0;
}

static BOOL CALLBACK list_window(HWND h, LPARAM lp)
{
    (void)lp;
    if (!owned(h))
        return TRUE;
    wchar_t cls[256], title[256];
    GetClassNameW(h, cls, 256);
    GetWindowTextW(h, title, 256);
    char ucls[1024], utitle[1024];
    WideCharToMultiByte(CP_UTF8, 0, cls, -1, ucls, sizeof ucls, NULL, NULL);
    WideCharToMultiByte(CP_UTF8, 0, title, -1, utitle, sizeof utitle, NULL, NULL);
    printf("%p visible=%d minimised=%d class=%s title=%s\n", (void*)h, IsWindowVisible(h) ? 1 : 0,
           IsIconic(h) ? 1 : 0, ucls, utitle);
    return TRUE;
}

static BOOL CALLBACK count_visible(HWND h, LPARAM lp)
{
    (void)lp;
    if (owned(h) && IsWindowVisible(h))
        nvisible++;
    return TRUE;
}

static BOOL CALLBACK close_windows(HWND h, LPARAM lp)
{
    (void)lp;
    if (owned(h) && (!only_visible || IsWindowVisible(h)) && PostMessageW(h, close_message, close_wparam, 0))
        nclosed++;
    return TRUE;
}

static const wchar_t* wanted_title;
static HWND titled;

static BOOL CALLBACK find_titled(HWND h, LPARAM lp)
{
    (void)lp;
    wchar_t title[256];
    if (owned(h) && IsWindowVisible(h) && GetWindowTextW(h, title, 256) >= 0 && !wcscmp(title, wanted_title)) {
        titled = h;
        return FALSE;
    }
    return TRUE;
}

static int press_enter(void)
{
    EnumWindows(find_titled, 0);
    if (!titled)
        return 0;
    SetForegroundWindow(titled);
    SetActiveWindow(titled);
    Sleep(300);
    INPUT keys[2] = {0};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_RETURN;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof keys[0]);
    return 1;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 && !(argc == 4 && !wcscmp(argv[1], L"enter"))) {
        fprintf(stderr, "usage: wine-window count|pids|windows|visible|close|end|kill NAME | enter NAME TITLE\n");
        return 2;
    }
    const wchar_t* cmd = argv[1];
    find_processes(argv[2]);
    if (!wcscmp(cmd, L"count")) {
        printf("%d\n", npids);
    } else if (!wcscmp(cmd, L"pids")) {
        for (int i = 0; i < npids; i++)
            printf("%lu\n", (unsigned long)pids[i]);
    } else if (!wcscmp(cmd, L"windows")) {
        EnumWindows(list_window, 0);
    } else if (!wcscmp(cmd, L"visible")) {
        EnumWindows(count_visible, 0);
        printf("%d\n", nvisible);
    } else if (!wcscmp(cmd, L"close") || !wcscmp(cmd, L"end")) {
        if (!wcscmp(cmd, L"end")) {
            close_message = WM_CLOSE;
            close_wparam = 0;
            only_visible = 0;
        }
        EnumWindows(close_windows, 0);
        if (!nclosed) {
            fprintf(stderr, "wine-window: no %swindow of %ls to close\n", only_visible ? "visible " : "", argv[2]);
            return 1;
        }
        printf("posted %ls to %d window(s)\n", only_visible ? L"SC_CLOSE" : L"WM_CLOSE", nclosed);
    } else if (!wcscmp(cmd, L"kill")) {
        int failed = 0;
        for (int i = 0; i < npids; i++) {
            HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pids[i]);
            if (!p || !TerminateProcess(p, 1)) {
                failed++;
            } else {
                WaitForSingleObject(p, 10000);
            }
            if (p)
                CloseHandle(p);
        }
        if (!npids || failed) {
            fprintf(stderr, "wine-window: %d process(es) of %ls, %d not ended\n", npids, argv[2], failed);
            return 1;
        }
        printf("ended %d process(es)\n", npids);
    } else if (!wcscmp(cmd, L"enter")) {
        wanted_title = argv[3];
        if (!press_enter()) {
            fprintf(stderr, "wine-window: no visible window of %ls titled %ls\n", argv[2], argv[3]);
            return 1;
        }
        printf("%p\n", (void*)titled);
    } else {
        fprintf(stderr, "wine-window: unknown command\n");
        return 2;
    }
    return 0;
}
C
  x86_64-w64-mingw32-gcc -municode -O2 -Wall -o "$exe.tmp" "$dir/wine-window.c"
  mv -f "$exe.tmp" "$exe"
fi
# Standard input from /dev/null: Wine must not take the caller's terminal.
wine "$exe" "$@" </dev/null | tr -d '\r'
exit "${PIPESTATUS[0]}"
