#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; does
# nothing when they are all present.
set -euo pipefail
# qt6-l10n-tools: lrelease compiles the translations (also for the Windows build).
# tinyproxy: the tunnel tests reach the relay through a real HTTP proxy.
# postgresql: the back-end tests make PostgreSQL clusters of their own with
# its initdb and pg_ctl (they never use the cluster the package may set up).
packages=(
  cmake ninja-build g++ ccache pkg-config golang-go
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qtkeychain-qt6-dev libgl-dev
  libcurl4-openssl-dev zlib1g-dev nettle-dev libsqlite3-dev libpq-dev libcpp-httplib-dev libboost-dev
  postgresql
  libbenchmark-dev clang-format
  xvfb xauth fonts-wqy-microhei dbus gnome-keyring openssl curl
  tinyproxy
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
