#!/usr/bin/env bash
# Builds frp from the source archive beside this script (Go packages vendored:
# no network) into OUT_DIR. Called by the build (cmake/Frp.cmake) once per
# build tree, and again only when the archive changes.
#
# usage: build-frp.sh ARCHIVE WORK_DIR OUT_DIR TARGET...
#   TARGET is NAME=GOOS/GOARCH/PACKAGE, e.g. frpc=linux/amd64/frpc,
#   frpc-386.exe=windows/386/frpc, frps=linux/amd64/frps.
#
# Reproducible: no cgo, no build paths (-trimpath), no build id or VCS stamp,
# no symbol tables. Each built program must answer `-v` with 0.16.1 where it
# can run here (Linux); Windows programs are checked under Wine by the tests.
set -euo pipefail
archive=${1:?usage: build-frp.sh ARCHIVE WORK_DIR OUT_DIR TARGET...}
work=${2:?}
out=${3:?}
shift 3
mkdir -p "$work" "$out"
work=$(cd "$work" && pwd)
src=$work/gopath/src/github.com/fatedier/frp
rm -rf "$src"
mkdir -p "$src"
tar xzf "$archive" -C "$src"
# The GOPATH layout the archive's vendor folder expects. Go's own cache is
# shared by every build tree of the machine (it is keyed by content, and with
# -trimpath the folder a tree lives in does not enter the key), so a second
# tree or a sanitizer build only links.
export GOPATH=$work/gopath GO111MODULE=off GOFLAGS= CGO_ENABLED=0 GOTOOLCHAIN=local
export GOCACHE=${GOCACHE:-${XDG_CACHE_HOME:-${HOME:-$work}/.cache}/go-build}
cd "$src"
for target in "$@"; do
  name=${target%%=*}
  spec=${target#*=}
  IFS=/ read -r goos goarch package <<<"$spec"
  GOOS=$goos GOARCH=$goarch go build -trimpath -buildvcs=false -ldflags "-s -w -buildid=" \
    -o "$out/$name.tmp" "./cmd/$package"
  if [[ $goos == linux ]]; then
    version=$("$out/$name.tmp" -v)
    if [[ $version != 0.16.1 ]]; then
      echo "build-frp.sh: $name answers '$version' to -v, not 0.16.1" >&2
      exit 1
    fi
  fi
  mv -f "$out/$name.tmp" "$out/$name"
  # Told in the build output, so that a user or an antivirus vendor can
  # check a file against what this build made.
  echo "build-frp.sh: $name SHA-256 $(sha256sum "$out/$name" | cut -d' ' -f1)"
done
