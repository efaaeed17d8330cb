#!/usr/bin/env bash
# Builds the per-user installer from the Windows release folder with NSIS
# (Debian's makensis runs here): BUILD_DIR/Quillon-setup-x64.exe, with the
# program's icon and its version (read from the build's CMake cache). When
# QUILLON_SIGN_PFX is set, the installer and the uninstaller it writes are
# signed as they are made (scripts/windows-sign.sh). The release folder's
# files are named to makensis one by one (an include written here), so that
# the installer can list what it wrote and the uninstaller remove exactly
# that. A second include names what the Windows service (the installer's
# "for all users" choice, /SERVICE) installs into Program Files: quillond.exe,
# the DLLs of the release folder it loads (found by walking the import
# tables), qt.conf and the licence notices.
#
# usage: scripts/windows-installer.sh BUILD_DIR   (after scripts/windows-release.sh)
#   QUILLON_INSTALLER_VERSION and QUILLON_INSTALLER_OUT override the version
#   and the installer's path (the release check makes a newer installer of the
#   same files to install over an older one).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: windows-installer.sh BUILD_DIR}
release=$build/release/Quillon
[[ -f $release/quillon.exe ]] || { echo "windows-installer.sh: no release folder $release" >&2; exit 1; }
command -v makensis >/dev/null || { echo "windows-installer.sh: makensis missing (Debian's nsis)" >&2; exit 1; }
cache=$build/CMakeCache.txt
version=${QUILLON_INSTALLER_VERSION:-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")}
publisher=$(sed -n 's/^QUILLON_PUBLISHER:STRING=//p' "$cache")
[[ -n $version && -n $publisher ]] || { echo "windows-installer.sh: no version or publisher in $cache" >&2; exit 1; }
out=${QUILLON_INSTALLER_OUT:-$(realpath "$build")/Quillon-setup-x64.exe}
rm -f "$out"
source_dir=$(realpath "$release")
files_nsh=$(mktemp /tmp/quillon-installer-files.XXXXXX.nsh)
service_nsh=$(mktemp /tmp/quillon-installer-service.XXXXXX.nsh)
trap 'rm -f "$files_nsh" "$service_nsh"' EXIT
# NSIS reads $ as the start of a variable: $$ is a plain one.
nsis_text() { sed 's/\$/$$/g'; }
{
  echo "; The files of $source_dir (scripts/windows-installer.sh)."
  (cd "$source_dir" && find . -mindepth 1 -type d | sort) | while IFS= read -r d; do
    printf '!insertmacro ReleaseFolder "%s"\n' "$(tr / '\\' <<<"${d#./}" | nsis_text)"
  done
  (cd "$source_dir" && find . -type f | sort) | while IFS= read -r f; do
    f=${f#./}
    printf '!insertmacro ReleaseFile "%s" "%s"\n' "$(tr / '\\' <<<"$f" | nsis_text)" \
      "$(nsis_text <<<"$source_dir/$f")"
  done
} >"$files_nsh"
# quillond.exe and the DLLs of the release folder it loads, directly or
# through another of them (the system's own are not in the folder).
service_files=(quillond.exe)
declare -A seen=([quillond.exe]=1)
queue=(quillond.exe)
while ((${#queue[@]})); do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [[ -n ${seen[$key]:-} ]] && continue
    seen[$key]=1
    if [[ -f $source_dir/$dll ]]; then
      service_files+=("$dll")
      queue+=("$dll")
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$source_dir/$file" | sed -n 's/^\s*DLL Name: //p')
done
((${#service_files[@]} > 1)) || { echo "windows-installer.sh: quillond.exe loads no DLL of $source_dir" >&2; exit 1; }
{
  echo "; The Windows service's files of $source_dir (scripts/windows-installer.sh)."
  (cd "$source_dir" && find licenses -type d | sort) | while IFS= read -r d; do
    printf '!insertmacro ServiceFolder "%s"\n' "$(tr / '\\' <<<"$d" | nsis_text)"
  done
  mapfile -t notices < <(cd "$source_dir" && find licenses -type f | sort)
  for f in "${service_files[@]}" qt.conf LICENSE.txt THIRD-PARTY-NOTICES.md "${notices[@]}"; do
    [[ -f $source_dir/$f ]] || { echo "windows-installer.sh: no $f in $source_dir" >&2; exit 1; }
    printf '!insertmacro ServiceFile "%s" "%s"\n' "$(tr / '\\' <<<"$f" | nsis_text)" \
      "$(nsis_text <<<"$source_dir/$f")"
  done
} >"$service_nsh"
args=(-V2 -INPUTCHARSET UTF8
  "-DFILES=$files_nsh" "-DSERVICE_FILES=$service_nsh" "-DICON=$(realpath "$build/src/quillon.ico")"
  "-DVERSION=$version" "-DPUBLISHER=$publisher" "-DOUTFILE=$out")
if [[ -n ${QUILLON_SIGN_PFX:-} ]]; then
  # makensis writes the uninstaller, signs it through !uninstfinalize, and
  # the installer through !finalize (%1: the file just written).
  args+=("-DSIGN=bash $(realpath scripts/windows-sign.sh) %1")
fi
makensis "${args[@]}" packaging/windows/installer.nsi
echo "installer: $out ($(du -h "$out" | cut -f1))"
