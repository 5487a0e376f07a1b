# The folder where the local services of a run keep their state across runs;
# sourced by scripts/run.sh, never run on its own.
#
#   local_services_folder          prints the folder ($XDG_DATA_HOME/zarn-local-services)
#   local_services_lock FOLDER     makes the folder (private) and holds its lock
#                                  for this shell and the services it starts;
#                                  fails, saying so, while another run holds it.
#                                  A run whose shell has gone is waited for while
#                                  its processes end. Sets LOCAL_SERVICES_LOCK_FD
#   local_services_wait_for_zarn FOLDER ZARN
#                                  waits (up to 60 s) until the zarn of an ended
#                                  run has quit; fails, saying so, when it has not
#   local_services_keep_zarn FOLDER PID
#                                  notes the zarn of this run
#   local_services_wait_for_child PID
#                                  waits until child PID of this shell has ended,
#                                  also across signals whose traps run meanwhile;
#                                  sets CHILD_STATUS to its exit status
#   kept_port FILE                 prints the port kept in FILE when nothing
#                                  listens there, else 0 (any free port)
#   keep_port FILE URL             keeps the port of URL in FILE

LOCAL_SERVICES_LOCK_FD=""

local_services_folder() { echo "${XDG_DATA_HOME:-$HOME/.local/share}/zarn-local-services"; }

# Whether process $1 runs (a process that has ended but was not yet reaped does not).
process_runs() {
  local state
  state=$(sed -n 's/^[0-9]* (.*) \([A-Z]\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

local_services_lock() {
  local folder=$1 holder
  mkdir -p "$folder"
  # A folder made by an earlier version may be readable by others.
  chmod 700 "$folder"
  # Opened without truncating: the file names the shell of the run that holds it.
  exec {LOCAL_SERVICES_LOCK_FD}<>"$folder/lock"
  if ! flock -n "$LOCAL_SERVICES_LOCK_FD"; then
    holder=$(cat "$folder/lock" 2>/dev/null || true)
    # The run that holds it has gone (killed): its services are ending.
    if ! [[ "$holder" =~ ^[0-9]+$ ]] || process_runs "$holder" || ! flock -w 60 "$LOCAL_SERVICES_LOCK_FD"; then
      echo "Another run of zarn uses the local services in $folder; quit that one first." >&2
      return 1
    fi
  fi
  echo "$$" >"$folder/lock"
}

local_services_wait_for_zarn() {
  local pid
  pid=$(cat "$1/zarn-pid" 2>/dev/null || true)
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$2")" ] || return 0
  echo "Waiting for the zarn of an ended run (process $pid) to quit" >&2
  local waited=0
  while process_runs "$pid" && [ "$waited" -lt 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  # This run's zarn would only hand over to it, and the run would end at once.
  if process_runs "$pid"; then
    echo "The zarn of an ended run (process $pid) has not quit; end it first." >&2
    return 1
  fi
}

local_services_keep_zarn() { echo "$2" >"$1/zarn-pid"; }

CHILD_STATUS=""
local_services_wait_for_child() {
  local pid=$1 result
  while :; do
    result=0
    wait "$pid" || result=$?
    # A trapped signal ends the wait early, with a status above 128, while
    # the child runs on.
    [ "$result" -gt 128 ] && kill -0 "$pid" 2>/dev/null || break
  done
  # The child may have ended just after such a signal: its own status is
  # still kept then (127: it was the status just taken).
  if [ "$result" -gt 128 ]; then
    local kept=0
    wait "$pid" 2>/dev/null || kept=$?
    [ "$kept" -eq 127 ] || result=$kept
  fi
  CHILD_STATUS=$result
}

# The services keep their ports from run to run, so that what zarn stored
# (its sign-in for the identity service's issuer, the addresses of its
# favourites' pictures) still points at them.
kept_port() {
  local port
  port=$(cat "$1" 2>/dev/null || true)
  [[ "$port" =~ ^[0-9]+$ ]] || { echo 0; return; }
  # Something listens there already: take any free port instead.
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo 0; else echo "$port"; fi
}

keep_port() {
  local port=${2##*:}
  port=${port%%/*}
  echo "$port" >"$1"
}
