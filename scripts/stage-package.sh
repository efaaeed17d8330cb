#!/usr/bin/env bash
# The Debian package: builds it with CPack (in build/, or the folder named by
# QUILLON_PACKAGE_BUILD), checks its file list and declared dependencies,
# unpacks it with dpkg -x and runs the unpacked quillond, and runs lintian when
# it can be installed (its errors fail the stage). Then it installs the
# package with apt-get, drives the installed quillond as a user would
# (scripts/package-drive.sh, in a private PID namespace: login, run with real
# frp against the reference back end, the page fetched through the tunnel,
# status, SIGTERM; then the system service as the package's user quillon),
# verifies the installed units with systemd-analyze and removes the package
# again. The package is machine-wide:
# a quillon installed by hand before the stage is gone after it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLON_PACKAGE_BUILD:-build}
bash scripts/install-deps.sh
need=()
for p in dpkg-dev file lintian systemd; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq --no-install-recommends "${need[@]}" ||
    apt-get install -y -qq --no-install-recommends dpkg-dev file
fi

if [[ $build == build ]]; then
  bash scripts/build.sh
else
  # The same configuration as scripts/build.sh, in another folder.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON >/dev/null
  cmake --build "$build" --parallel "$(nproc)"
fi
rm -f "$build"/quillon_*.deb
cmake --build "$build" --target package >"$build/package.log" 2>&1 || { cat "$build/package.log"; exit 1; }
deb=$(ls "$build"/quillon_*.deb)
echo "package: $deb"

fail() { echo "stage-package: $*" >&2; exit 1; }

# The files it installs.
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/quillon ./usr/bin/quillond \
         ./usr/share/applications/quillon.desktop \
         ./usr/share/icons/hicolor/scalable/apps/quillon.svg \
         ./usr/lib/systemd/user/quillond.service ./usr/lib/systemd/system/quillond-system.service \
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
version=$(unshare --pid --fork --mount-proc env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/quillond" --version)
[[ $version == "quillond "* ]] || fail "unexpected version line: $version"
echo "$version"
if objdump -p "$root/usr/bin/quillond" | grep -E 'NEEDED.*(Qt6Gui|Qt6Widgets)'; then
  fail "quillond links a display library"
fi

if command -v lintian >/dev/null; then
  # Errors fail the stage; warnings are shown.
  lintian --no-tag-display-limit "$deb" | tee "$build/lintian.log" || true
  if grep -q '^E:' "$build/lintian.log"; then
    fail "lintian reports errors"
  fi
else
  echo "lintian is not available: skipped"
fi

# Installed and used. One stage at a time per machine installs, drives and
# removes the package (another test run on this machine waits here).
exec 9>/run/lock/quillon-package-stage.lock
flock -w 1800 9 || fail "another package stage holds /run/lock/quillon-package-stage.lock"
installed=
finish() {
  local rc=$?
  if [[ -n $installed ]] && ((rc != 0)); then
    apt-get purge -y -qq -o DPkg::Lock::Timeout=300 quillon >/dev/null 2>&1 || true
  fi
  rm -rf "$root"
  exit "$rc"
}
trap finish EXIT
export DEBIAN_FRONTEND=noninteractive
# --reinstall: a copy of the same version left by an earlier run is replaced
# by this build's.
installed=1
apt-get install -y --reinstall -o DPkg::Lock::Timeout=300 "$PWD/$deb" >"$build/apt-install.log" 2>&1 ||
  { cat "$build/apt-install.log"; fail "apt-get install $deb failed"; }
[[ $(dpkg-query -W -f='${Status} ${Version}' quillon) == "install ok installed $(dpkg-deb -f "$deb" Version)" ]] ||
  fail "quillon $(dpkg-deb -f "$deb" Version) is not installed after apt-get install"
for p in quillon quillond; do
  cmp -s "/usr/bin/$p" "$root/usr/bin/$p" || fail "/usr/bin/$p is not the one in $deb"
done
echo "installed: $(dpkg-query -W -f='${Package} ${Version}' quillon)"

# The units as systemd reads them (the program they start is installed now).
# Any word about them counts as a failure; the user manager needs a runtime
# folder of its own.
analyze_runtime=$(mktemp -d)
for unit in system/quillond-system.service user/quillond.service; do
  scope=--system
  [[ $unit == user/* ]] && scope=--user
  out=$(XDG_RUNTIME_DIR=$analyze_runtime systemd-analyze "$scope" verify "/usr/lib/systemd/$unit" 2>&1) ||
    fail "systemd-analyze verify /usr/lib/systemd/$unit: $out"
  if grep -i quillon <<<"$out"; then fail "systemd-analyze verify /usr/lib/systemd/$unit warns"; fi
done
rm -rf "$analyze_runtime"
echo "systemd-analyze verify: both units pass"

# The programs kill tunnel clients by name and run once per machine: the drive
# sees only its own processes.
unshare --pid --fork --mount-proc bash scripts/package-drive.sh "$build"

apt-get purge -y -o DPkg::Lock::Timeout=300 quillon >"$build/apt-remove.log" 2>&1 ||
  { cat "$build/apt-remove.log"; fail "apt-get purge quillon failed"; }
installed=
for f in /usr/bin/quillon /usr/bin/quillond /usr/share/applications/quillon.desktop \
         /usr/lib/systemd/user/quillond.service /usr/lib/systemd/system/quillond-system.service \
         /usr/share/doc/quillon /etc/quillon /var/lib/quillon; do
  [[ ! -e $f ]] || fail "$f is left after apt-get purge quillon"
done
if dpkg-query -W -f='${Status}' quillon 2>/dev/null | grep -q 'ok installed'; then
  fail "dpkg still lists quillon as installed"
fi
echo "removed: no quillon files left under /usr"
