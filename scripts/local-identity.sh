# Start and stop of the local identity service for a run of zarn; sourced by
# scripts/run.sh after scripts/local-catalogue.sh, never run on its own.
#
#   local_identity_wanted BUILD_DIR     true when no identity endpoint is configured
#   local_identity_start FOLDER [PORT]  starts testing/identity-server on loopback
#                                       (PORT, or a free port when 0 or none) with
#                                       its state in FOLDER, its test routes off and
#                                       the one-time codes it sends printed on
#                                       standard error; waits until it listens and
#                                       exports ZARN_IDENTITY_ENDPOINT for zarn; sets
#                                       LOCAL_IDENTITY_PID and LOCAL_IDENTITY_URL
#   local_identity_stop                 stops it and waits until it has gone;
#                                       does nothing when none runs

LOCAL_IDENTITY_PID=""
LOCAL_IDENTITY_URL=""
LOCAL_IDENTITY_OUTPUT=""

local_identity_wanted() { build_setting_unconfigured "$1" ZARN_IDENTITY_ENDPOINT; }

local_identity_start() {
  local folder=$1 port=${2:-0}
  local root service node
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  service="$root/testing/identity-server"
  # The Node.js that testing/identity-server/install.sh pinned, where the system's is too old.
  node="$service/runtime/node_modules/.bin/node"
  [ -x "$node" ] || node=node
  # The service prints where it listens on standard output, here through a
  # pipe of its own (the catalogue server has the script's one coprocess).
  local pipe line=""
  pipe=$(mktemp -u "${TMPDIR:-/tmp}/zarn-identity.XXXXXXXX")
  mkfifo -m 600 "$pipe"
  exec_ending_with_run "$node" "$service/server.js" --port "$port" --state-dir "$folder" --print-codes >"$pipe" &
  LOCAL_IDENTITY_PID=$!
  exec {LOCAL_IDENTITY_OUTPUT}<"$pipe"
  rm -f "$pipe"
  if ! read -r -t 60 -u "$LOCAL_IDENTITY_OUTPUT" line || [[ "$line" != "Identity server listening on "* ]]; then
    echo "The local identity service did not start" >&2
    local_identity_stop
    return 1
  fi
  LOCAL_IDENTITY_URL=${line#Identity server listening on }
  export ZARN_IDENTITY_ENDPOINT=$LOCAL_IDENTITY_URL
  echo "Local identity service: $LOCAL_IDENTITY_URL (process $LOCAL_IDENTITY_PID)" >&2
}

local_identity_stop() {
  [ -n "$LOCAL_IDENTITY_PID" ] || return 0
  stop_service "$LOCAL_IDENTITY_PID"
  LOCAL_IDENTITY_PID=""
  exec {LOCAL_IDENTITY_OUTPUT}<&-
}
