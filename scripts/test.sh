#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, stage by stage, each
# from its script scripts/stage-NAME.sh: the Linux suite, the same suite under
# AddressSanitizer+UBSan (asan) and under ThreadSanitizer (tsan), the fuzz
# targets, the Debian package, and the Windows build with its tests under
# Wine. Set QUILLON_STAGES to a space-separated list to run only some (e.g.
# "linux").
set -euo pipefail
cd "$(dirname "$0")/.."
stages=${QUILLON_STAGES:-linux asan tsan fuzz package windows}
for stage in $stages; do
  script=scripts/stage-$stage.sh
  if [[ ! -f $script ]]; then
    echo "test.sh: no stage '$stage' ($script missing)" >&2
    exit 2
  fi
  start=$(date +%s)
  echo "=== stage $stage"
  bash "$script"
  echo "=== stage $stage passed in $(($(date +%s) - start)) s"
done
