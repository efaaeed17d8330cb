#!/usr/bin/env bash
# Reads each frp client back out of a packed client package and runs it with
# -v: a package whose client cannot run here, or is another frp version, fails
# the build instead of the user's first tunnel start.
#
# usage: check-packed-frpc.sh QUILLON_PACK PACKAGE VERSION
set -euo pipefail
pack=${1:?}
package=${2:?}
version=${3:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for slot in /frp64 /frp86; do
  "$pack" cat "$package" "$slot" frpc.exe >"$work/frpc"
  chmod +x "$work/frpc"
  if ! answer=$("$work/frpc" -v 2>&1) || [[ $answer != "$version" ]]; then
    echo "check-packed-frpc.sh: the client in $slot of $package answers '$answer' to -v, not $version" >&2
    exit 1
  fi
done
