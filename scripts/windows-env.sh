# Sourced by the Windows build and test scripts: finds the Windows toolchain
# folder (shared/win beside the checkout, or beside the repository this one
# was cloned from), installs the cross compiler and Wine, and unpacks Qt for
# Windows into /opt when it is not there yet.
#
# Sets: win_toolchain_dir, win_qt=/opt/qt6-mingw, win_deps=/opt/win-deps.

repo_top=$(git rev-parse --show-toplevel 2>/dev/null || pwd)

find_win_toolchain() {
  local candidates=() origin common
  [[ -n ${QUILLON_WIN_TOOLCHAIN:-} ]] && candidates+=("$QUILLON_WIN_TOOLCHAIN")
  candidates+=("$(dirname "$repo_top")/shared/win")
  origin=$(git -C "$repo_top" remote get-url origin 2>/dev/null || true)
  if [[ -n $origin && -d $origin ]]; then
    candidates+=("$(dirname "$(cd "$origin" && pwd)")/shared/win")
  fi
  # A linked worktree: the folder beside its main checkout.
  common=$(git -C "$repo_top" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  [[ -n $common ]] && candidates+=("$(dirname "$(dirname "$common")")/shared/win")
  local c
  for c in "${candidates[@]}"; do
    if [[ -f $c/mingw64.cmake && -f $c/qt6.4.2-mingw64-toolchain.tar.xz ]]; then
      echo "$c"
      return 0
    fi
  done
  echo "no Windows toolchain folder (shared/win) found; looked in: ${candidates[*]}" >&2
  return 1
}

win_toolchain_dir=$(find_win_toolchain)
win_qt=/opt/qt6-mingw
win_deps=/opt/win-deps

win_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine qt6-base-dev-tools binutils-mingw-w64-x86-64)
win_missing=()
for p in "${win_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || win_missing+=("$p")
done
if ((${#win_missing[@]})); then
  echo "installing: ${win_missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${win_missing[@]}"
fi
if [[ ! -d $win_qt/bin || ! -d $win_deps/bin ]]; then
  echo "unpacking the Windows toolchain into /opt"
  tar -xJf "$win_toolchain_dir/qt6.4.2-mingw64-toolchain.tar.xz" -C /opt
fi

# The folders whose DLLs a built program loads: Qt, the libraries, zlib and
# the compiler's runtime.
win_dll_dirs=("$win_qt/bin" "$win_deps/bin" /usr/x86_64-w64-mingw32/lib /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
