# Sourced by the Windows build and test scripts: checks the Windows toolchain
# archive of third_party/win against its recorded SHA-256, installs the cross
# compiler and Wine, and unpacks Qt for Windows into /opt when it is not there
# yet (or is from another archive).
#
# Sets: win_toolchain_dir, win_qt=/opt/qt6-mingw, win_deps=/opt/win-deps.

repo_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
win_toolchain_dir=$repo_top/third_party/win
win_archive=$win_toolchain_dir/qt6.4.2-mingw64-toolchain.tar.xz
if ! (cd "$win_toolchain_dir" && sha256sum --quiet -c "$(basename "$win_archive").sha256"); then
  echo "$win_archive does not match its recorded SHA-256" >&2
  exit 1
fi
win_qt=/opt/qt6-mingw
win_deps=/opt/win-deps

win_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine qt6-base-dev-tools binutils-mingw-w64-x86-64 nsis osslsigncode
  xdotool imagemagick) # the upgrade check clicks and looks at the window on the virtual display
# Wine's 32-bit half: without it Debian's Wine runs only 64-bit programs, and a
# 32-bit one (the frp client of the /frp86 slot, the one the program starts by
# default) prints nothing and exits 0. It needs the i386 architecture.
win_packages_i386=(wine32:i386)
win_missing=()
for p in "${win_packages[@]}" "${win_packages_i386[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || win_missing+=("$p")
done
if ((${#win_missing[@]})); then
  echo "installing: ${win_missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq "${win_missing[@]}"
fi
win_stamp=$(cut -d' ' -f1 "$win_archive.sha256")
if [[ ! -d $win_qt/bin || ! -d $win_deps/bin || "$(cat "$win_qt/.quillon-archive" 2>/dev/null)" != "$win_stamp" ]]; then
  echo "unpacking the Windows toolchain into /opt"
  rm -rf "$win_qt" "$win_deps"
  tar -xJf "$win_archive" -C /opt
  echo "$win_stamp" >"$win_qt/.quillon-archive"
fi

# The folders whose DLLs a built program loads: Qt, the libraries, zlib and
# the compiler's runtime.
win_dll_dirs=("$win_qt/bin" "$win_deps/bin" /usr/x86_64-w64-mingw32/lib /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
