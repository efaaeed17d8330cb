#!/usr/bin/env bash
# Renders the window without a display (Qt's offscreen platform), once in
# Chinese and once in English, into docs/quillon-zh.png and
# docs/quillon-en.png, the README's pictures. Needs build/ (scripts/build.sh).
# The window ends every frp client of its name it finds, so it runs in a PID
# namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target test_language_texts
mkdir -p docs
QT_QPA_PLATFORM=offscreen QUILLON_SCREENSHOTS="$PWD/docs" \
  unshare --pid --fork --mount-proc build/tests/app/test_language_texts screenshot
