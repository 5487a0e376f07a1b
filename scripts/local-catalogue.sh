# Start and stop of the local catalogue server for a run of zarn; sourced by
# scripts/run.sh and the benchmarks, never run on its own.
#
#   local_catalogue_wanted BUILD_DIR   true when no API host is configured
#   local_catalogue_start BUILD_DIR [PORT [ARGS...]]
#                                      starts the server on loopback (PORT, or
#                                      a free port when 0 or none; ARGS go to
#                                      the server) with a secret made for this run, waits
#                                      until it listens, and exports
#                                      ZARN_PUBLIC_API_HOST and
#                                      ZARN_PUBLIC_API_SECRET for zarn; sets
#                                      LOCAL_CATALOGUE_PID and LOCAL_CATALOGUE_URL
#   local_catalogue_stop               stops it and waits until it has gone;
#                                      does nothing when none runs
#   exec_ending_with_run CMD...        in a subshell started with & or as a
#                                      coprocess: becomes CMD, which is sent
#                                      SIGTERM when this script's shell goes
#                                      away, however it ends (even by kill -9)

LOCAL_CATALOGUE_PID=""
LOCAL_CATALOGUE_URL=""

# A build setting counts as configured when the environment names it, or when
# the build was configured with another value than the placeholder default of
# cmake/BuildSettings.cmake, where nothing listens.
build_setting_unconfigured() {
  local build=$1 name=$2
  [ -z "${!name:-}" ] || return 1
  local root default configured
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  default=$(sed -n "s/^set($name \"\\([^\"]*\\)\" CACHE .*/\\1/p" "$root/cmake/BuildSettings.cmake")
  configured=$(sed -n "s/^$name:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null)
  [ -z "$configured" ] || [ "$configured" = "$default" ]
}

local_catalogue_wanted() { build_setting_unconfigured "$1" ZARN_PUBLIC_API_HOST; }

local_catalogue_start() {
  local build=$1 port=${2:-0}
  shift $(($# < 2 ? $# : 2))
  local server="$build/testing/catalogue-server/zarn-catalogue-server"
  if [ ! -x "$server" ]; then
    echo "The local catalogue server is not built: $server" >&2
    return 1
  fi
  # The secret reaches the server and zarn through their environments, which
  # only their owner can read; it never appears on a command line.
  ZARN_PUBLIC_API_SECRET=$(od -An -tx1 -N24 /dev/urandom | tr -d ' \n')
  export ZARN_PUBLIC_API_SECRET
  # The server prints its origin once it listens.
  # (bash unsets a coprocess's variables once it has ended: copy them.)
  coproc LOCAL_CATALOGUE_SERVER { exec_ending_with_run "$server" --port "$port" "$@"; }
  LOCAL_CATALOGUE_PID=$LOCAL_CATALOGUE_SERVER_PID
  local output=${LOCAL_CATALOGUE_SERVER[0]} url=""
  if ! read -r -t 60 -u "$output" url || [ -z "$url" ]; then
    echo "The local catalogue server did not start" >&2
    local_catalogue_stop
    return 1
  fi
  LOCAL_CATALOGUE_URL=$url
  export ZARN_PUBLIC_API_HOST=$url
  echo "Local catalogue: $url (process $LOCAL_CATALOGUE_PID)" >&2
}

exec_ending_with_run() {
  # The parent-death signal is set before the check, so that a shell that
  # went away in between is seen.
  exec setpriv --pdeathsig TERM -- sh -c '[ "$PPID" = "$1" ] || exit 143; shift; exec "$@"' sh "$$" "$@"
}

# Stops the service process $1 (a child of this shell) and waits until it has gone.
stop_service() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

local_catalogue_stop() {
  [ -n "$LOCAL_CATALOGUE_PID" ] || return 0
  stop_service "$LOCAL_CATALOGUE_PID"
  LOCAL_CATALOGUE_PID=""
}
