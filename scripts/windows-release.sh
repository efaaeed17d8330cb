#!/usr/bin/env bash
# Puts together the Windows release folder from a cross build: quillon.exe,
# quillond.exe (the tunnel without a window, also the Windows service) and
# every DLL they load, found by walking the PE import tables (objdump -p) from
# the program through the toolchain folders, plus the Qt plugins it loads at
# run time (platforms/, styles/) and their own imports, and the licence
# notices (LICENSE.txt, THIRD-PARTY-NOTICES.md, licenses/). Checks that
# nothing in it is a test stand-in, neither a file nor a tunnel client packed
# into quillon.exe, and zips the folder; the zip must hold the program, its
# DLLs and plugins, qt.conf and the notices, and nothing else.
#
# usage: scripts/windows-release.sh BUILD_DIR   (writes BUILD_DIR/release/Quillon
#        and BUILD_DIR/Quillon-windows-x64.zip)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-env.sh
build=${1:?usage: windows-release.sh BUILD_DIR}
exe=$build/src/quillon.exe
[[ -f $exe ]] || exe=$(find "$build" -name quillon.exe -not -path '*/release/*' | head -1)
[[ -f $exe ]] || { echo "windows-release.sh: no quillon.exe in $build" >&2; exit 1; }

out=$build/release/Quillon
rm -rf "$build/release"
mkdir -p "$out/platforms" "$out/styles"
cp "$exe" "$out/"
daemon_exe=$(dirname "$exe")/quillond.exe
[[ -f $daemon_exe ]] || { echo "windows-release.sh: no quillond.exe beside $exe" >&2; exit 1; }
cp "$daemon_exe" "$out/"
cp "$win_qt"/plugins/platforms/qwindows.dll "$out/platforms/"
cp "$win_qt"/plugins/styles/*.dll "$out/styles/" 2>/dev/null || true

# DLLs Windows itself provides are not shipped: anything not found in the
# toolchain folders is taken to be one of them.
find_dll() {
  local d
  for d in "${win_dll_dirs[@]}"; do
    [[ -f $d/$1 ]] && { echo "$d/$1"; return 0; }
  done
  return 1
}
declare -A seen=()
queue=("$out/quillon.exe" "$out/quillond.exe" "$out"/platforms/*.dll "$out"/styles/*.dll)
while ((${#queue[@]})); do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [[ -n ${seen[$key]:-} ]] && continue
    seen[$key]=1
    if src=$(find_dll "$dll"); then
      cp "$src" "$out/"
      queue+=("$out/$dll")
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
# Debug information stays in the build; the release carries the code only.
find "$out" -name '*.exe' -o -name '*.dll' | while read -r f; do
  x86_64-w64-mingw32-strip --strip-unneeded "$f"
done
# Signed with the operator's certificate when one is given (after stripping,
# which would break the signature).
if [[ -n ${QUILLON_SIGN_PFX:-} ]]; then
  bash scripts/windows-sign.sh "$out/quillon.exe"
  bash scripts/windows-sign.sh "$out/quillond.exe"
fi
# Qt takes its plugins from beside the program.
printf '[Paths]\nPlugins = .\n' > "$out/qt.conf"
# The licence notices: Quillon's own and those of everything it carries.
cp LICENSE "$out/LICENSE.txt"
cp third_party/NOTICES.md "$out/THIRD-PARTY-NOTICES.md"
cp -r third_party/licenses "$out/licenses"
# The long standard texts come from this machine rather than from the tree:
# Debian's copies of the Apache, GPL-2 and GPL-3 texts, and zlib's notice as
# the header of the zlib shipped here states it.
cp /usr/share/common-licenses/Apache-2.0 "$out/licenses/Apache-2.0.txt"
cp /usr/share/common-licenses/GPL-2 "$out/licenses/GPL-2.0.txt"
cp /usr/share/common-licenses/GPL-3 "$out/licenses/GPL-3.0.txt"
zlib_header=/usr/x86_64-w64-mingw32/include/zlib.h
{
  printf 'zlib -- zlib1.dll of the Windows release (Debian 12'"'"'s libz-mingw-w64) and the\n'
  printf 'copy of zlib built into Qt6Core.dll. Its notice, from zlib.h:\n\n'
  sed -n '/Copyright (C)/,/madler@/p' "$zlib_header" | sed 's/^  //'
} >"$out/licenses/zlib.txt"
grep -q 'Jean-loup Gailly' "$out/licenses/zlib.txt" || { echo "windows-release.sh: no zlib notice in $zlib_header" >&2; exit 1; }

# No stand-in goes out: no file named after one, none with a stand-in's code
# (their usage lines name them), and neither tunnel client packed into
# quillon.exe (read back from the package the build embedded, with the
# host's quillon-pack) is one.
fail() {
  echo "windows-release.sh: $*" >&2
  exit 1
}
standin_marker='frpc-standin\|relay-standin'
named=$(find "$out" -iname '*standin*')
[[ -z $named ]] || fail "stand-ins in the release folder: $named"
found=$(grep -rlai -e "$standin_marker" "$out" || true)
[[ -z $found ]] || fail "stand-in code in the release folder: $found"
package=$build/src/FRPClientPackage
pack=$(sed -n 's/^QUILLON_HOST_PACK:FILEPATH=//p' "$build/CMakeCache.txt")
[[ -f $package && -x $pack ]] || fail "no client package ($package) or host quillon-pack ($pack) to check"
slot_file=$(mktemp)
trap 'rm -f "$slot_file"' EXIT
for slot in /frp64 /frp86; do
  "$pack" cat "$package" "$slot" frpc.exe >"$slot_file" || fail "cannot read the $slot slot of $package"
  [[ $(head -c 2 "$slot_file") == MZ ]] || fail "the $slot slot of $package holds no Windows program"
  if grep -qai -e "$standin_marker" "$slot_file"; then
    fail "the $slot slot of $package holds a stand-in"
  fi
done

zip=$build/Quillon-windows-x64.zip
rm -f "$zip"
(cd "$build/release" && cmake -E tar cf "../$(basename "$zip")" --format=zip Quillon)
# What the zip holds: the two programs, DLLs beside it, the two plugin folders,
# qt.conf and the notices; the files that must be there are.
entries=$(cmake -E tar tf "$zip")
allowed='^Quillon/(quillond?\.exe|[^/]+\.dll|(platforms|styles)/[^/]+\.dll|qt\.conf|LICENSE\.txt|THIRD-PARTY-NOTICES\.md|licenses/.+|(platforms|styles|licenses)/)?$'
unexpected=$(grep -Ev "$allowed" <<<"$entries" || true)
[[ -z $unexpected ]] || fail "the zip holds what a release must not: $unexpected"
for f in quillon.exe quillond.exe qt.conf platforms/qwindows.dll LICENSE.txt THIRD-PARTY-NOTICES.md licenses/Apache-2.0.txt; do
  grep -qxF "Quillon/$f" <<<"$entries" || fail "the zip lacks Quillon/$f"
done
echo "release folder: $out ($(du -sh "$out" | cut -f1)); zip: $zip ($(du -h "$zip" | cut -f1))"
