#!/usr/bin/env bash
# Installs what is missing, builds and starts Zarn. When no API host is
# configured, zarn runs against the local catalogue server, started for this
# run and stopped when zarn exits or this script is interrupted.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" zarn zarn-catalogue-server
source "$root/scripts/local-catalogue.sh"

if ! local_catalogue_wanted "$build"; then
  exec "$build/Zarn/zarn" "$@"
fi

zarn_pid=""
stop() {
  trap - EXIT INT TERM
  if [ -n "$zarn_pid" ]; then
    kill -TERM "$zarn_pid" 2>/dev/null || true
    wait "$zarn_pid" 2>/dev/null || true
  fi
  local_catalogue_stop
}
trap stop EXIT
# An interrupted script stops zarn and the server, and ends as interrupted.
trap 'stop; trap - INT; kill -INT $$' INT
trap 'stop; trap - TERM; kill -TERM $$' TERM

local_catalogue_start "$build"
# In the background, so that a signal to this script is acted on at once.
"$build/Zarn/zarn" "$@" &
zarn_pid=$!
status=0
wait "$zarn_pid" || status=$?
zarn_pid=""
exit "$status"
