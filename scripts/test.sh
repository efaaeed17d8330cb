#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the Linux suite first,
# then each further stage that has a script (scripts/stage-NAME.sh). Set
# QUILLON_STAGES to a space-separated list to run only some (e.g. "linux").
set -euo pipefail
cd "$(dirname "$0")/.."
stages=${QUILLON_STAGES:-linux windows}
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
