# Sourced by the scrolling-capture scripts after lib.sh and e2e_setup: the captures folder, the overlay's
# toolbar check, the selection drag and the captures saved so far.
# shellcheck shell=bash

SHOTS=$T/shots
write_settings "$SHOTS" '"autoCopy": false'
CONTROLS='^Morvane Scrolling Capture Controls$'

count_shots() { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' 2>/dev/null | wc -l; }
count_rows() { sqlite3 "$DATA/morvane.db" "SELECT COUNT(*) FROM captures WHERE type = 'scroll';"; }
rows_at_least() { [ "$(count_rows)" -ge "$1" ]; }
newest_shot() { sqlite3 "$DATA/morvane.db" "SELECT path FROM captures ORDER BY id DESC LIMIT 1;"; }

# Noise behind everything, so that the overlay's toolbar can be told apart.
paint_noise 7
noise_toolbar_drawn && fail "the painted screen already looks like the toolbar"

# The scroll shortcut, then a drag from screen point ($1, $2) to ($3, $4) on the overlay.
select_screen_region() {
  xdotool key ctrl+shift+Print
  wait_until 20 visible_named '^Morvane Capture$' || fail "the scroll shortcut did not open the overlay"
  wait_until 90 noise_toolbar_drawn || fail "the overlay never drew its toolbar"
  xdotool mousemove "$1" "$2" mousedown 1 mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2)) mousemove "$3" "$4" \
    mouseup 1
  wait_until 10 hidden_named '^Morvane Capture$' || fail "the overlay stayed on screen after the drag"
}
