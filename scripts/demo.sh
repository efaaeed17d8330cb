#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

run_dir=build/demo
mkdir -p "$run_dir"
cp build/src/quillon "$run_dir/quillon"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "No display found: starting the client on a virtual display (xvfb-run)."
  exec xvfb-run -a "$run_dir/quillon"
fi
exec "$run_dir/quillon"
