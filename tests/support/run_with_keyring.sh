#!/bin/sh
# Runs a test program inside a private D-Bus session that has an unlocked
# gnome-keyring secret service, with HOME and XDG_RUNTIME_DIR in a temporary
# folder. When the tools are missing the program still runs and skips itself,
# saying why (QUILLON_KEYRING_MISSING).
set -u
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    QUILLON_KEYRING_MISSING="dbus-run-session or gnome-keyring-daemon is not installed"
    export QUILLON_KEYRING_MISSING
    exec "$@"
fi
tmp=$(mktemp -d)
HOME="$tmp/home"
XDG_RUNTIME_DIR="$tmp/run"
XDG_DATA_HOME="$tmp/home/.local/share"
export HOME XDG_RUNTIME_DIR XDG_DATA_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c '
    printf "pw\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
    "$@"' sh "$@"
rc=$?
rm -rf "$tmp"
exit $rc
