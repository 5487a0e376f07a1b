#!/usr/bin/env bash
# Installs what is missing, builds and starts Zarn. When no API host is
# configured, zarn runs against the local catalogue server, and when no identity
# endpoint is configured, against the local identity service; both are started
# for this run with their state in $XDG_DATA_HOME/zarn-local-services/ and
# stopped when zarn exits or this script is interrupted. With the local
# catalogue and no update settings, zarn checks for updates in the catalogue's
# feed, signed with a key of the local services (scripts/local-updates.sh);
# ZARN_OFFER_UPDATE=ARCHIVE offers that archive there as an update.
# ZARN_RUN_PROGRAM names another zarn to run than the build's, such as one
# installed into the home folder. ZARN_RUN_BUILT=1 runs the build folder as it
# is, without building it first (the tests, which built it already).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_BUILD_DIR:-$root/build}"
program="${ZARN_RUN_PROGRAM:-$build/Zarn/zarn}"
bash "$root/scripts/install-deps.sh"
if [ "${ZARN_RUN_BUILT:-}" != 1 ]; then
  bash "$root/scripts/build.sh" zarn zarn-catalogue-server
fi
source "$root/scripts/local-catalogue.sh"
source "$root/scripts/local-identity.sh"
source "$root/scripts/local-services.sh"
source "$root/scripts/local-updates.sh"

catalogue=false identity=false updates=false
! local_catalogue_wanted "$build" || catalogue=true
! local_identity_wanted "$build" || identity=true
# The local update feed is the local catalogue's.
! $catalogue || ! local_updates_wanted "$build" || updates=true
if [ -n "${ZARN_OFFER_UPDATE:-}" ] && ! $updates; then
  echo "ZARN_OFFER_UPDATE is not used: it needs the local catalogue and no update settings" >&2
fi
if ! $catalogue && ! $identity; then
  exec "$program" "$@"
fi
if $identity; then
  bash "$root/testing/identity-server/install.sh"
fi
folder=$(local_services_folder)
local_services_lock "$folder"
# Its own session-bus name would send this run's zarn to the one still quitting.
local_services_wait_for_zarn "$folder" "$program"

zarn_pid=""
stop() {
  trap - EXIT INT TERM
  local_catalogue_stop
  local_identity_stop
}
trap stop EXIT
# Before zarn runs, a signal stops the services and ends this script as
# interrupted; once it runs, the signal goes to zarn (below).
trap 'stop; trap - INT; kill -INT $$' INT
trap 'stop; trap - TERM; kill -TERM $$' TERM

catalogue_options=()
if $identity; then
  local_identity_start "$folder/identity" "$(kept_port "$folder/identity-port")"
  keep_port "$folder/identity-port" "$LOCAL_IDENTITY_URL"
  echo "Sign-in codes of the local identity service appear here." >&2
  # The catalogue takes the users' access tokens of this service for their favourites.
  catalogue_options=(--identity-issuer "$LOCAL_IDENTITY_URL/oidc")
fi
if $updates; then
  local_updates_prepare "$build" "$folder"
  catalogue_options+=("${LOCAL_UPDATES_OPTIONS[@]}")
fi
if $catalogue; then
  local_catalogue_start "$build" "$(kept_port "$folder/catalogue-port")" "${catalogue_options[@]}" \
    --favorites "$folder/catalogue-favorites.sqlite" --import-favorites "$folder/catalogue-favorites.json" \
    --first-favorites
  keep_port "$folder/catalogue-port" "$LOCAL_CATALOGUE_URL"
fi
! $updates || local_updates_point_zarn "$LOCAL_CATALOGUE_URL"
# In the background, so that a signal to this script is acted on at once; the
# lock stays with this script and the services. zarn and the services end with
# this script's shell, however it ends.
# In a session of its own, so that a Ctrl+C on the terminal reaches zarn once,
# through this script, not also directly.
exec_ending_with_run setsid "$program" "$@" {LOCAL_SERVICES_LOCK_FD}>&- &
zarn_pid=$!
local_services_keep_zarn "$folder" "$zarn_pid"
# From here a signal to this script is passed on to zarn, as the request to
# quit (a second one too, which ends a zarn that is still quitting); the
# services stop only once zarn has ended, and the script ends with zarn's status.
trap 'kill -TERM "$zarn_pid" 2>/dev/null || true' INT TERM
local_services_wait_for_child "$zarn_pid"
status=$CHILD_STATUS
# An update quits zarn and starts the installed new version (through a zarn
# that finishes the installation): the services stay while a zarn of this run's
# feed runs, and signals go to it.
if $updates; then
  while :; do
    # (Started before the zarn that quits for it has ended.)
    zarn_pid=$(local_updates_relaunched_zarn)
    [ -n "$zarn_pid" ] || break
    echo "An update started zarn anew (process $zarn_pid); the local services stay for it" >&2
    local_services_keep_zarn "$folder" "$zarn_pid"
    while process_runs "$zarn_pid"; do sleep 0.2; done
  done
fi
zarn_pid=""
stop
exit "$status"
