#!/usr/bin/env bash
# The Debian package: builds it with CPack from build/, checks its file list
# and declared dependencies, unpacks it with dpkg -x and runs the unpacked
# quillond, and runs lintian when it can be installed (its errors fail the
# stage).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
need=()
for p in dpkg-dev file lintian; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq --no-install-recommends "${need[@]}" ||
    apt-get install -y -qq --no-install-recommends dpkg-dev file
fi

bash scripts/build.sh
rm -f build/quillon_*.deb
cmake --build build --target package >build/package.log 2>&1 || { cat build/package.log; exit 1; }
deb=$(ls build/quillon_*.deb)
echo "package: $deb"

fail() { echo "stage-package: $*" >&2; exit 1; }

# The files it installs.
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/quillon ./usr/bin/quillond \
         ./usr/share/applications/quillon.desktop \
         ./usr/share/icons/hicolor/scalable/apps/quillon.svg \
         ./usr/lib/systemd/user/quillond.service \
         ./usr/share/doc/quillon/copyright ./usr/share/doc/quillon/changelog.gz; do
  grep -qxF "$f" <<<"$listing" || fail "missing $f in $deb"
done
if grep -vE '^\./usr/(bin|share/(applications|icons|doc)|lib/systemd)(/|$)|^\./(usr/?)?$|^\./usr/(lib|share)/$' <<<"$listing"; then
  fail "unexpected files above in $deb"
fi

# Runtime dependencies from the libraries actually linked.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6core6 libqt6widgets6 libcurl4 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
done

# Unpacked, quillond runs and needs no display library.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/quillond" --version)
[[ $version == "quillond "* ]] || fail "unexpected version line: $version"
echo "$version"
if objdump -p "$root/usr/bin/quillond" | grep -E 'NEEDED.*(Qt6Gui|Qt6Widgets)'; then
  fail "quillond links a display library"
fi

if command -v lintian >/dev/null; then
  # Errors fail the stage; warnings are shown.
  lintian --no-tag-display-limit "$deb" | tee build/lintian.log || true
  if grep -q '^E:' build/lintian.log; then
    fail "lintian reports errors"
  fi
else
  echo "lintian is not available: skipped"
fi
