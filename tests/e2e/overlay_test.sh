#!/usr/bin/env bash
# The capture overlay in the real app: the screen is painted with noise, the area hotkey opens the overlay,
# a drag with the pointer saves a PNG that must equal the painted pixels under the rectangle; the reused
# overlay then cancels on Escape and hands a colour to the picker on C, whose HEX row copies the pixel
# under the pointer and which Escape closes. Prints the time from the hotkey to the overlay's toolbar
# (drawn only once the frozen bitmap is), cold and warm.
# Usage: overlay_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup overlay "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 60000, "autoCopy": false, "shortcuts": {"area": "Shift+F9"}'

count_shots() { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' 2>/dev/null | wc -l; }
shots_at_least() { [ "$(count_shots)" -ge "$1" ]; }

# Random noise, so a rectangle shifted by one pixel cannot match. Shown as the root window's background.
paint_noise 7
import -window root -crop 64x64+0+0 +repage "PNG24:$T/root.png"
convert "$T/painted.png" -crop 64x64+0+0 +repage "PNG24:$T/root-expected.png"
[ "$(compare -metric AE "$T/root.png" "$T/root-expected.png" null: 2>&1)" = 0 ] || fail "the screen could not be painted"

# The overlay's toolbar (noise_toolbar_drawn): its top padding is one flat dark grey, where the dimmed noise
# is anything but flat. A black frame (a window mapped before anything was drawn into it) would be flat
# too, but not grey.
noise_toolbar_drawn && fail "the painted screen already looks like the toolbar"

start_app --hidden
wait_app_ready

# Presses the area hotkey and waits for the overlay with its frozen bitmap (the toolbar comes with it).
open_overlay() {
  xdotool key shift+F9
  wait_until 20 visible_named '^Morvane Capture$' || fail "the capture overlay did not open"
  wait_until 90 noise_toolbar_drawn || fail "the overlay never drew its toolbar"
}

# ---- a drag saves exactly the painted pixels under it
open_overlay
xdotool mousemove 300 200
sleep 0.2
xdotool mousedown 1 mousemove 380 260 mousemove 460 320 mousemove 500 350
sleep 0.2
xdotool mouseup 1
wait_until 20 shots_at_least 1 || fail "no capture file appeared after the drag"
wait_until 10 hidden_named '^Morvane Capture$' || fail "the overlay stayed on screen"
sleep 0.5
SHOT=$(find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' | head -n 1)
[ "$(identify -format '%w %h' "$SHOT")" = "200 150" ] || fail "capture is $(identify -format '%w %h' "$SHOT")"
convert "$T/painted.png" -crop 200x150+300+200 +repage "PNG24:$T/expected.png"
DIFF=$(compare -metric AE "$SHOT" "$T/expected.png" null: 2>&1) || true
[ "$DIFF" = 0 ] || fail "the saved pixels differ from the painted ones in $DIFF pixels"
[ "$(sqlite3 "$DATA/morvane.db" "SELECT type, width, height FROM captures;")" = "area|200|150" ] || fail "history row"
pass "a drag from (300, 200) to (500, 350) saves the painted 200x150 pixels, kind area"

# ---- the reused overlay: Escape cancels and saves nothing
open_overlay
xdotool mousemove 700 500
sleep 0.2
xdotool key Escape
wait_until 10 hidden_named '^Morvane Capture$' || fail "Escape did not close the overlay"
sleep 0.5
[ "$(count_shots)" = 1 ] || fail "Escape saved a capture"
pass "Escape cancels the capture"

# ---- C hands the frozen colour to the colour picker
open_overlay
xdotool mousemove 640 400
sleep 0.3
xdotool key c
wait_until 10 visible_named '^Morvane — Color$' || fail "C did not open the colour picker"
wait_until 10 hidden_named '^Morvane Capture$' || fail "the overlay stayed on screen after C"
pass "C opens the colour picker and hides the overlay"

# ---- the picker shows the frozen pixel under the pointer: its HEX row copies "#" and the six digits
PICKED="#$(convert "$T/painted.png" -format '%[hex:u.p{640,400}]' info: | tr 'A-F' 'a-f')"
[ "${#PICKED}" = 7 ] || fail "could not read the painted pixel: $PICKED"
wait_window PICKER 20 '^Morvane — Color$' || fail "the colour picker is not listed"
eval "$(xdotool getwindowgeometry --shell "$PICKER")"
# The HEX row lies below the header and the 56 px swatch, in the middle of the 280 px wide card.
copy_hex_row() {
  xdotool mousemove $((X + 140)) $((Y + 124)) click 1
  sleep 0.2
  [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$PICKED" ]
}
wait_until 15 copy_hex_row || fail "the HEX row copied '$(xclip -selection clipboard -o 2>/dev/null)', not $PICKED"
pass "the picker's HEX row copies $PICKED, the pixel under the pointer"
# The page is up now. Its header is the window's drag handle: a press on the title and a move of the
# pointer move the window.
X0=$X Y0=$Y
xdotool mousemove $((X0 + 100)) $((Y0 + 20)) mousedown 1
sleep 0.3
xdotool mousemove $((X0 + 140)) $((Y0 + 50)) sleep 0.1 mousemove $((X0 + 180)) $((Y0 + 80))
sleep 0.3
xdotool mouseup 1
moved_by_drag() {
  eval "$(xdotool getwindowgeometry --shell "$PICKER")"
  [ $((X - X0)) -ge 60 ] && [ $((Y - Y0)) -ge 40 ]
}
wait_until 10 moved_by_drag || fail "a drag on the picker's header left it at $X,$Y (from $X0,$Y0)"
pass "a drag on the picker's header moves it from $X0,$Y0 to $X,$Y"
xdotool key Escape
wait_until 10 hidden_named '^Morvane — Color$' || fail "Escape did not close the colour picker"
pass "Escape closes the colour picker"

stop_app
pass "SIGTERM exits 0"
