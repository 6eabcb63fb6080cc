#!/usr/bin/env bash
# The real binary with a panel's watcher on the session bus: without a watcher start-up says so and goes
# on, and a watcher that starts later, the test's own or xfce4-panel's tray, gets the item; with one the
# overlay made ahead draws once off the screen and PrintScreen meanwhile shows
# it on the screen, where it stays, the tray item registers, Activate shows the main window, PrintScreen
# opens the area overlay, and the menu's Quit ends the process with exit code 0 and an empty write-ahead log.
# Usage: tray_hotkeys_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
HELPERS=$(readlink -f "$2")
# A session bus of its own too: no real panel, no other test's grabs.
source "$(dirname "$0")/lib.sh"
e2e_setup tray "$1"

has_visible_main_window() { [ -n "$(xdotool search --all --onlyvisible --pid "$1" --name '^Morvane$' 2>/dev/null | on_screen)" ]; }
log_has() { grep -qF -- "$1" "$T/app.log"; }

# ---- no watcher: start-up says so and goes on; a panel's watcher that starts later gets the item
start_app
wait_until 30 has_visible_main_window "$APP" || fail "the main window did not appear without a tray"
wait_until 10 log_has "[tray] no StatusNotifierWatcher on the session bus" || fail "no line about the missing watcher"
"$HELPERS/e2e_sni_watcher" "$T/items" >"$T/watcher.log" 2>&1 &
WATCHER=$!
PIDS+=("$WATCHER")
wait_until 10 grep -q ready "$T/watcher.log" || fail "the test watcher did not start"
wait_until 30 test -s "$T/items" || fail "the item did not register with a watcher that started after the app"
kill -TERM "$APP"
wait "$APP" || fail "SIGTERM did not end the process with exit code 0"
pass "without a watcher start-up says so and goes on, and a watcher started later gets the item"
: >"$T/app.log"

# ---- the same with a real panel: xfce4-panel (its default configuration), started after the app, hosts
# the item in its tray
kill -TERM "$WATCHER"
wait "$WATCHER" 2>/dev/null || true
start_app --hidden
wait_until 10 log_has "[tray] no StatusNotifierWatcher on the session bus" || fail "no line about the missing watcher"
xfce4-panel >"$T/panel.log" 2>&1 &
PANEL=$!
PIDS+=("$PANEL")
panel_items() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>&1 || true
}
panel_has_item() { grep -q "StatusNotifierItem-$APP-" <<<"$(panel_items)"; }
wait_until 60 panel_has_item || fail "xfce4-panel's tray did not get the item: $(panel_items)"
kill -TERM "$APP"
wait "$APP" || fail "SIGTERM did not end the process with exit code 0"
kill -TERM "$PANEL"
wait "$PANEL" 2>/dev/null || true
pass "xfce4-panel started after the app hosts its tray item"
: >"$T/app.log"

# ---- a watcher: the item registers
"$HELPERS/e2e_sni_watcher" "$T/items" >"$T/watcher.log" 2>&1 &
WATCHER=$!
PIDS+=("$WATCHER")
wait_until 10 grep -qs ready "$T/watcher.log" || fail "the test watcher did not start"
: >"$T/items"
start_app --hidden

# ---- the overlay made ahead draws once off the screen, unseen; PrintScreen meanwhile shows it on the screen
overlay_visible() { [ -n "$(xdotool search --all --onlyvisible --pid "$APP" --name '^Morvane Capture$' 2>/dev/null | on_screen)" ]; }
overlay_off_screen() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$APP" --name '^Morvane Capture$' 2>/dev/null || true); do
    [ -z "$(on_screen <<<"$w")" ] && return 0
  done
  return 1
}
wait_until 20 overlay_off_screen || fail "the overlay made ahead was not drawn off the screen"
xdotool key Print
wait_until 20 overlay_visible || fail "PrintScreen while the overlay drew off the screen did not show it"
pass "the overlay made ahead draws off the screen, and PrintScreen meanwhile shows it"

wait_until 30 test -s "$T/items" || fail "the tray item did not register with the watcher"
ITEM=$(head -n 1 "$T/items")
item_call() { gdbus call --session --dest "$ITEM" "$@"; }
id=$(item_call --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get \
  org.kde.StatusNotifierItem Id)
[ "$id" = "(<'main-tray'>,)" ] || fail "item Id: $id"
log_has "tray init failed" && fail "the tray reported a failure with a watcher present"
pass "the tray item registers as main-tray"
# The tray's steps later, the overlay shown during its first draw is still up (the draw's end, at its
# page's report or the time limit, must not take it away).
overlay_visible || fail "the overlay shown during its first draw went away"
# Its page may still be loading (the key came just after start): Escape until it is taken.
escape_closes() { xdotool key Escape && ! overlay_visible; }
wait_until 20 escape_closes || fail "Escape did not close the overlay"

# ---- left click (Activate) shows the hidden main window
has_visible_main_window "$APP" && fail "--hidden showed the main window"
item_call --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
wait_until 10 has_visible_main_window "$APP" || fail "Activate did not show the main window"
pass "Activate shows the main window"

# ---- PrintScreen opens the area overlay
xdotool key Print
wait_until 20 overlay_visible || fail "PrintScreen did not open the capture overlay"
pass "PrintScreen opens the area overlay"

# ---- Quit from the menu: exit code 0, the write-ahead log truncated
# Something in the log first: a write from a second connection once the start-up checkpoint is done.
db=$XDG_DATA_HOME/com.kelto.morvane/morvane.db
wal=$db-wal
wait_until 30 log_has "[db] retention prune ran" || fail "the start-up maintenance did not run"
sqlite3 "$db" "CREATE TABLE e2e_probe (x);" || fail "cannot write the database"
# The start-up checkpoint follows the prune line and may still empty the log: write until a write stays.
probe_in_wal() { sqlite3 "$db" "INSERT INTO e2e_probe VALUES (1);" && sleep 0.2 && [ -s "$wal" ]; }
wait_until 20 probe_in_wal || fail "the probe write did not reach the write-ahead log: $(ls -l "$wal" 2>&1)"
layout=$(item_call --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
quit_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Quit'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(')
[ -n "$quit_id" ] || fail "no Quit item in the menu: $layout"
item_call --object-path /MenuBar --method com.canonical.dbusmenu.Event "$quit_id" clicked '<0>' 0 \
  >/dev/null 2>&1 || true  # the process may end before it answers
rc=0
wait "$APP" || rc=$?
[ "$rc" -eq 0 ] || fail "Quit ended the process with exit code $rc"
[ -f "$wal" ] && [ ! -s "$wal" ] || fail "the write-ahead log is not empty after Quit: $(ls -l "$wal" 2>&1)"
pass "Quit exits 0 with an empty write-ahead log"
