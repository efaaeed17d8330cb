#!/usr/bin/env bash
# Runs the demo client and returns only when no copy of it runs any more. An
# online upgrade ends the client and starts the new build once the old process
# has gone; without this wait the demo would stop its back end (and its virtual
# display) under the restarted client.
#
# usage: scripts/demo-run-client.sh CLIENT
set -uo pipefail
client=$(readlink -f "$1")
"$client"

running() {
  local p
  for p in /proc/[0-9]*; do
    [[ "$(readlink "$p/exe" 2>/dev/null)" == "$client" ]] && return 0
  done
  return 1
}
# The restarted copy is started at once and waits for the old process itself;
# give it a moment to appear.
sleep 2
while running; do sleep 1; done
