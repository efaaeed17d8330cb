#!/usr/bin/env bash
# Puts together the Windows release folder from a cross build: quillon.exe and
# every DLL it loads, found by walking the PE import tables (objdump -p) from
# the program through the toolchain folders, plus the Qt plugins it loads at
# run time (platforms/, styles/) and their own imports. Zips the folder.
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
queue=("$out/quillon.exe" "$out"/platforms/*.dll "$out"/styles/*.dll)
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
# Qt takes its plugins from beside the program.
printf '[Paths]\nPlugins = .\n' > "$out/qt.conf"

zip=$build/Quillon-windows-x64.zip
rm -f "$zip"
(cd "$build/release" && cmake -E tar cf "../$(basename "$zip")" --format=zip Quillon)
echo "release folder: $out ($(du -sh "$out" | cut -f1)); zip: $zip ($(du -h "$zip" | cut -f1))"
