#!/usr/bin/env bash
# A long run of zarn against the local services (catalogue with its update
# feed, identity service), driven through the tray menu and the settings
# window as a user would, with its resident memory read every minute; inside
# the test session (X display, tray host, session bus):
#
#   bash scripts/with-test-session.sh bench/soak.sh [options]
#
#   --build DIR        build folder (default: $ZARN_BUILD_DIR or build/)
#   --zarn PROGRAM     the program measured (default: DIR/Zarn/zarn)
#   --minutes N        length of the run (default: 60, the full soak)
#   --heaptrack FILE   runs zarn under heaptrack, its record in FILE.zst
#                      (slower: for finding what is kept, not for the goal)
#
# The mix, from the start: the menu opened and closed every 20 s, a random
# wallpaper set from the menu every 2 minutes; the settings window is opened
# from the menu after the first minute and stays open. At 1:20 the menu's
# "Sign In…" signs in with an e-mail address and the one-time code the identity
# service prints, and the settings window's favourites open the first one's
# detail page, which stays; from 2:20 on, every minute, its favourite button
# removes the favourite and adds it again. Every 5 minutes (from 1:40) the
# menu's "Check for Updates…" checks the local feed, which offers only the
# running version, and the window saying it is up to date is closed with its
# OK; every 5 minutes (from 4:00) the menu's "Sign Out" signs out, "Sign In…"
# signs in again and the favourite's detail page is opened anew. The services
# keep their state in the run's own home folder; as for the run command, the
# feed's release archive of the build is made again when what the build
# installs has changed. An action whose outcome does not appear in zarn's log
# ends the run with an error.
# Printed: one line per minute (minutes, RSS in KiB, the log's applied count,
# and the update checks, sign-ins and favourite changes done), then RSS after
# 10 minutes and at the end, and the counts. Goal of the full run: RSS after 60
# minutes within 20 MiB of its value after 10. A shorter run compares its end
# with its 10th minute (or its first, when shorter than 10 minutes).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_BUILD_DIR:-$root/build}"
zarn=""
minutes=60
heaptrack_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --zarn) zarn=$2 ;;
    --minutes) minutes=$2 ;;
    --heaptrack) heaptrack_file=$2 ;;
    *) echo "Unknown option: $1" >&2; exit 2 ;;
  esac
  shift 2
done
zarn=${zarn:-$build/Zarn/zarn}
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: run this inside scripts/with-test-session.sh" >&2
  exit 2
fi
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 2; }

source "$root/scripts/local-catalogue.sh"
source "$root/scripts/local-identity.sh"
source "$root/scripts/local-services.sh"
source "$root/scripts/local-updates.sh"
source "$root/bench/script-common.sh"
source "$root/bench/zarn-through-its-tray.sh"
if ! local_catalogue_wanted "$build" || ! local_identity_wanted "$build" || ! local_updates_wanted "$build"; then
  echo "The soak runs zarn on the local services: it needs a build (and an environment) that names no API host," \
       "identity endpoint or update feed" >&2
  exit 2
fi
work=$(mktemp -d -t zarn-soak.XXXXXX)
zarn_pid=""
cleanup() {
  [ -z "$zarn_pid" ] || { kill -TERM "$zarn_pid" 2>/dev/null || true; wait "$zarn_pid" 2>/dev/null || true; }
  local_catalogue_stop
  local_identity_stop
  rm -rf "$work"
}
bench_end_with cleanup

home="$work/home"
mkdir -p "$home/config" "$home/data" "$home/cache"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"

# The services as the run command sets them up, with their state in this home.
bash "$root/testing/identity-server/install.sh"
folder=$(local_services_folder)
local_services_lock "$folder"
# The one-time codes the service prints on its standard error are read from this file.
codes="$work/identity-codes.txt"
local_identity_start "$folder/identity" 0 2>>"$codes" || { cat "$codes" >&2; exit 1; }
echo "Local identity service: $LOCAL_IDENTITY_URL" >&2
local_updates_prepare "$build" "$folder"
local_catalogue_start "$build" 0 --identity-issuer "$LOCAL_IDENTITY_URL/oidc" "${LOCAL_UPDATES_OPTIONS[@]}" \
  --favorites "$folder/catalogue-favorites.sqlite" --first-favorites
local_updates_point_zarn "$LOCAL_CATALOGUE_URL"

if [ -n "$heaptrack_file" ]; then
  heaptrack -o "$heaptrack_file" "$zarn" >"$work/zarn.out" 2>&1 &
else
  "$zarn" >"$work/zarn.out" 2>&1 &
fi
zarn_pid=$!
# The program's own process: under heaptrack, a child of its wrapper.
program_pid() { pgrep -n -x "$(basename "$zarn" | cut -c1-15)" -P "$zarn_pid" 2>/dev/null || echo "$zarn_pid"; }
for _ in $(seq 1 600); do log | grep -q ']: Started$' && break; pause 0.2; done
log | grep -q ']: Started$' || { echo "zarn did not start:" >&2; cat "$work/zarn.out" >&2; exit 1; }
pid=$(program_pid)

# Ends the run, saying which action stopped working.
fail() {
  echo "soak: $*" >&2
  echo "--- the end of zarn's log:" >&2
  log | tail -n 40 >&2
  exit 1
}
# Signs in from the menu's "Sign In…" with the e-mail address and the code the
# identity service printed for it.
account=alice@example.test
sign_ins=0
favourites_fetched=0
codes_sent() { grep -c '^Code for ' "$codes" || true; }
sign_in() {
  local sent persisted sheet code
  sent=$(codes_sent)
  persisted=$(log_count 'Initial token persisted')
  favourites_fetched=$(log_count 'Received [0-9]* remote favorites')
  menu_account_row
  sheet=$(zarn_window Login) || fail "the menu's Sign In… showed no sign-in sheet"
  pause 1
  # The sheet (420 wide): the e-mail field, then "Send code" under it.
  click_in "$sheet" 210 136
  xdotool type --delay 30 "$account"
  click_in "$sheet" 210 248
  for _ in $(seq 1 75); do
    [ "$(codes_sent)" -gt "$sent" ] && break
    pause 0.2
  done
  code=$(grep '^Code for ' "$codes" | sed -n "$((sent + 1))s/.*: \([0-9]*\)$/\1/p")
  [ -n "$code" ] || fail "the sign-in sheet's Send code sent no code"
  # The code screen has the keyboard; the sixth digit submits the code.
  xdotool type --delay 50 "$code"
  wait_for_log 30 'Initial token persisted' "$persisted" || fail "a sign-in with its code did not complete"
  sign_ins=$((sign_ins + 1))
}
# Signs out from the menu's "Sign Out".
sign_out() {
  local before
  before=$(log_count 'logOut called.*wasAuthenticated=true')
  menu_account_row
  wait_for_log 10 'logOut called.*wasAuthenticated=true' "$before" || fail "the menu's Sign Out did not sign out"
}

# The menu's "Check for Updates…": the feed has only the running version, and
# the window that says so is closed with its OK.
update_checks=0
check_for_updates() {
  local checks ended window WIDTH HEIGHT
  checks=$(log_count 'No update to offer')
  ended=$(log_count 'The update session ended: up to date, acknowledged')
  menu_check_for_updates
  wait_for_log 30 'No update to offer' "$checks" || fail "the menu's Check for Updates… did not check the feed"
  window=$(zarn_window 'Software Update') || fail "the update check showed no window"
  pause 0.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # OK, at the window's bottom right.
  click_in "$window" $((WIDTH - 61)) $((HEIGHT - 32))
  wait_for_log 10 'The update session ended: up to date, acknowledged' "$ended" ||
    fail "the up-to-date window's OK did not end the update check"
  update_checks=$((update_checks + 1))
}

# The settings window (840 by 640): its sidebar's "Favorites", then the first
# favourite's detail page, once the favourites of the account have come after
# the last sign-in (which closes the pane that was open).
open_favourite_detail() {
  local settings shown
  wait_for_log 30 'Received [0-9]* remote favorites' "$favourites_fetched" ||
    fail "the favourites of the account did not come after signing in"
  settings=$(zarn_window Settings) || fail "no settings window"
  click_in "$settings" 80 61
  pause 2
  shown=$(log_count 'Show wallpaper detail with id')
  click_in "$settings" 468 228
  wait_for_log 10 'Show wallpaper detail with id' "$shown" || fail "the first favourite did not open its detail page"
}
# The detail page's favourite button: each press changes the favourite, and
# the favourites pane under the page loads them again.
favourite_changes=0
uploads_seen=""
favourites_loaded() { log | sed -n 's/.*: Loaded \([0-9]*\) favorites from local$/\1/p' | tail -n 1; }
press_favourite() {
  local settings before
  settings=$(zarn_window Settings) || fail "no settings window"
  before=$(log_count 'favorites from local$')
  click_in "$settings" 634 24
  wait_for_log 10 'favorites from local$' "$before" || fail "the detail page's favourite button changed nothing"
  favourite_changes=$((favourite_changes + 1))
}
# Removes the favourite and adds it again (or the other way round, when the
# page came back from a sign-out showing it as no favourite).
toggle_favourite() {
  local uploads first second
  # The previous pair went to the catalogue since.
  uploads=$(log_count 'Uploaded [0-9]* local favorites')
  [ -z "$uploads_seen" ] || [ "$uploads" -gt "$uploads_seen" ] ||
    fail "the favourite changes of the last minute were not synchronised"
  press_favourite
  first=$(favourites_loaded)
  press_favourite
  second=$(favourites_loaded)
  [ $((first - second)) -eq 1 ] || [ $((second - first)) -eq 1 ] ||
    fail "the favourite button's two presses left $first and then $second favourites"
  uploads_seen=$uploads
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0; }
declare -a rss=()
start=$SECONDS
tick=0
echo "minute rss_kib applied update_checks sign_ins favourite_changes" >&2
while :; do
  elapsed=$((SECONDS - start))
  [ "$elapsed" -lt $((minutes * 60)) ] || break
  [ -d "/proc/$pid" ] || { echo "zarn exited" >&2; exit 1; }
  # Every 20 s a tick: the menu, and on the ticks the mix asks for, its rows
  # and the settings window.
  if (( tick % 6 == 2 )); then
    # "Set a Random Wallpaper" is the second row.
    through_menu Down Down Return
  else
    through_menu
  fi
  if (( tick == 3 )); then
    menu_settings
  elif (( tick == 4 )); then
    sign_in
    open_favourite_detail
  fi
  (( tick < 7 || tick % 3 != 1 )) || toggle_favourite
  (( tick % 15 != 5 )) || check_for_updates
  if (( tick % 15 == 12 )); then
    sign_out
    sign_in
    open_favourite_detail
  fi
  if (( tick % 3 == 0 )); then
    minute=$((tick / 3))
    rss[$minute]=$(rss_kb)
    printf '%d %d %d %d %d %d\n' "$minute" "${rss[$minute]}" "$(log_count 'applied to')" \
      "$update_checks" "$sign_ins" "$favourite_changes" >&2
  fi
  tick=$((tick + 1))
  next=$((start + tick * 20))
  [ "$next" -le "$SECONDS" ] || pause $((next - SECONDS))
done
end_rss=$(rss_kb)
reference_minute=$(( minutes > 10 ? 10 : 1 ))
growth=$(( (end_rss - rss[reference_minute]) / 1024 ))
printf '%-34s %s\n' "RSS after $reference_minute minutes" "$((rss[reference_minute] / 1024)) MiB"
printf '%-34s %s\n' "RSS after $minutes minutes" "$((end_rss / 1024)) MiB"
printf '%-34s %s\n' "growth (goal at 60 min: <= 20 MiB)" "$growth MiB"
printf '%-34s %s\n' "wallpapers applied" "$(log_count 'applied to')"
printf '%-34s %s\n' "update checks" "$update_checks"
printf '%-34s %s\n' "sign-ins" "$sign_ins"
printf '%-34s %s\n' "favourite changes" "$favourite_changes"
