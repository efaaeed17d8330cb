#!/usr/bin/env bash
# Cross-builds the Windows client (quillon.exe), quillon-pack.exe, the
# stand-ins and the tests into build-win/ with mingw-w64 and Qt for Windows,
# then puts together the release folder build-win/release/Quillon (the
# program with every DLL and plugin it loads), zips it and builds the
# installer (build-win/Quillon-setup-x64.exe); with QUILLON_SIGN_PFX set,
# quillon.exe, the installer and its uninstaller are signed.
#
# The client package is packed by the Linux quillon-pack of build/ (built
# here when missing). It carries the Windows frp clients built from
# third_party/frp (build-win/frp/frpc.exe and frpc-386.exe) unless
# QUILLON_FRPC_X64 / QUILLON_FRPC_X86 name others, passed as
# -DQUILLON_FRPC_X64=... among the arguments, which go to CMake. The Linux
# frps of build/frp is the relay the release check runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-env.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# The host tools the cross build runs (the packer, the icon drawer) or the
# Windows tests and the release check talk to: the back end, the relay
# stand-in and frps.
bash scripts/install-deps.sh
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON >/dev/null
fi
cmake --build build --parallel 2 --target quillon-pack quillon-icon quillon-backend relay-standin quillon_frp

PKG_CONFIG_LIBDIR=$win_deps/lib/pkgconfig cmake -S . -B build-win -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$win_toolchain_dir/mingw64.cmake" \
  -DCMAKE_PREFIX_PATH="$win_qt;$win_deps" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQUILLON_HOST_PACK="$PWD/build/tools/quillon-pack/quillon-pack" \
  -DQUILLON_HOST_BUILD="$PWD/build" \
  -DQUILLON_WIN_DLL_DIRS="$(IFS=';'; echo "${win_dll_dirs[*]}")" \
  "$@" >/dev/null
cmake --build build-win --parallel 2

bash scripts/windows-release.sh build-win
bash scripts/windows-installer.sh build-win
