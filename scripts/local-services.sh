# The folder where the local services of a run keep their state across runs;
# sourced by scripts/run.sh, never run on its own.
#
#   local_services_folder          prints the folder ($XDG_DATA_HOME/zarn-local-services)
#   local_services_lock FOLDER     makes the folder and holds its lock for this
#                                  shell and the services it starts; fails, saying
#                                  so, while another run holds it. Sets
#                                  LOCAL_SERVICES_LOCK_FD
#   kept_port FILE                 prints the port kept in FILE when nothing
#                                  listens there, else 0 (any free port)
#   keep_port FILE URL             keeps the port of URL in FILE

LOCAL_SERVICES_LOCK_FD=""

local_services_folder() { echo "${XDG_DATA_HOME:-$HOME/.local/share}/zarn-local-services"; }

local_services_lock() {
  local folder=$1
  mkdir -p -m 700 "$folder"
  exec {LOCAL_SERVICES_LOCK_FD}>"$folder/lock"
  if ! flock -n "$LOCAL_SERVICES_LOCK_FD"; then
    echo "Another run of zarn uses the local services in $folder; quit that one first." >&2
    return 1
  fi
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
