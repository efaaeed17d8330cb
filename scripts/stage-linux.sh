#!/usr/bin/env bash
# The Linux suite: installs what is missing, checks the formatting of the
# sources, builds into build/ and runs CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel 2 --timeout 600
