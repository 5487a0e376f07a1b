# Driving a running zarn as a user would, through its tray icon, its menu
# and its windows (xdotool, in the test session's X display); sourced, never
# run on its own. Needs `home` (zarn's HOME, whose data folder holds its log)
# and `pid` (zarn's process).
#
#   log, log_count PATTERN    zarn's log; how many of its lines match
#   wait_for_log SECONDS PATTERN BEFORE
#                             waits until more than BEFORE lines match
#   through_menu KEYS...      opens the tray menu and sends KEYS (none:
#                             closes it again)
#   menu_check_for_updates, menu_settings, menu_account_row
#   zarn_window TITLE         the first visible window of zarn with TITLE
#   click_in WINDOW X Y

log() { cat "$home"/data/zarn/logs/zarn-*.log 2>/dev/null || true; }
log_count() { log | grep -c -- "$1" || true; }
# Waits up to $1 seconds until the log holds more than $3 lines matching $2.
wait_for_log() {
  local seconds=$1 pattern=$2 before=$3
  for _ in $(seq 1 $((seconds * 5))); do
    [ "$(log_count "$pattern")" -gt "$before" ] && return 0
    pause 0.2
  done
  return 1
}

# The tray icon's centre, from its window mapped inside the tray host.
icon_centre() {
  local window info
  for window in $(xdotool search --pid "$pid" 2>/dev/null); do
    info=$(xwininfo -id "$window" -children 2>/dev/null) || continue
    local rootId parentId
    rootId=$(sed -n 's/.*Root window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
    parentId=$(sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
    [ -n "$rootId" ] && [ "$rootId" != "$parentId" ] || continue
    info=$(xwininfo -id "$window")
    grep -q 'IsViewable' <<<"$info" || continue
    awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } /Width:/ { w = $2 } /Height:/ { h = $2 }
         END { printf "%d %d\n", x + w / 2, y + h / 2 }' <<<"$info"
    return 0
  done
  return 1
}
menu_open() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    xwininfo -id "$window" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}
# Opens the menu, then sends `keys` (none: closes it again with Escape).
through_menu() {
  local centre
  centre=$(icon_centre) || { echo "No tray icon" >&2; return 1; }
  xdotool mousemove $centre click 3
  for _ in $(seq 1 50); do menu_open && break; pause 0.1; done
  if [ $# -eq 0 ]; then
    pause 1
    xdotool key Escape
  else
    xdotool key --delay 100 "$@"
  fi
  pause 0.5
}
# Rows counted from the menu's end: Quit, About, Check for Updates…,
# Settings…, then the account's row (Sign In… or Sign Out).
menu_check_for_updates() { through_menu Up Up Up Return; }
menu_settings() { through_menu Up Up Up Up Return; }
menu_account_row() { through_menu Up Up Up Up Up Return; }

# The visible window of zarn named $1 (the first one), waited for up to 10 s.
zarn_window() {
  local window
  for _ in $(seq 1 50); do
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] && { echo "$window"; return 0; }
    pause 0.2
  done
  return 1
}
# Clicks at $2 $3 inside window $1.
click_in() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  pause 0.3
}
