#!/usr/bin/env bash
# The capture overlay on a desktop with a panel: the window manager TEST_ENV_WM (xfwm4 unless set; ctest runs
# it also with xfwm4's compositor on and under metacity) and xfce4-panel at the top of the screen, whose strut
# keeps managed windows below it. The overlay covers the whole monitor, panel included, and shows the frozen
# screen exactly where the screen was (its dimmed picture correlates with the screen before the capture); a
# drag over the panel saves exactly the screen's pixels there; Escape reaches the overlay.
# Usage: panel_test.sh <path of the morvane binary>
set -euo pipefail
export TEST_ENV_WM=${TEST_ENV_WM:-xfwm4}
source "$(dirname "$0")/lib.sh"
e2e_setup panel "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 60000, "autoCopy": false, "shortcuts": {"area": "Shift+F9"}'

count_shots() { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' 2>/dev/null | wc -l; }
shots_at_least() { [ "$(count_shots)" -ge "$1" ]; }
read -r _ PANEL_TOP _ _ < <(xprop -root _NET_WORKAREA | grep -oE '[0-9]+, [0-9]+, [0-9]+, [0-9]+' | head -n 1 | tr -d ,)
echo "work area starts at y=$PANEL_TOP under $TEST_ENV_WM (compositor ${TEST_ENV_COMPOSITOR:-off})"
[ "$PANEL_TOP" -gt 0 ] || fail "the panel keeps no strut"

paint_noise 11
# What the screen shows, panel included: the frozen picture and the saved capture must equal it.
import -window root "PNG24:$T/screen.png"

start_app --hidden
wait_app_ready

overlay_geometry() {
  local id
  id=$(first_visible_named '^Morvane Capture$')
  [ -n "$id" ] && window_geometry "$id"
}
open_overlay() {
  xdotool key shift+F9
  wait_until 20 visible_named '^Morvane Capture$' || fail "the capture overlay did not open"
  wait_until 90 noise_toolbar_drawn || fail "the overlay never drew its toolbar"
  local geometry
  geometry=$(overlay_geometry) || fail "the overlay is not viewable"
  [ "$geometry" = "0 0 $SCREEN_W $SCREEN_H" ] || fail "the overlay is at '$geometry', not 0 0 $SCREEN_W $SCREEN_H"
}
# The normalised cross-correlation of the screen's rectangle "WxH+X+Y" with the same rectangle of the screen
# before the capture: 1 where the overlay shows that picture in place, however dimmed, and near 0 for noise
# shifted by a pixel.
correlation() {
  import -window root -crop "$1" +repage "PNG24:$T/seen.png" 2>/dev/null || return 1
  convert "$T/screen.png" -crop "$1" +repage "PNG24:$T/want.png"
  compare -metric NCC "$T/seen.png" "$T/want.png" null: 2>&1 || true
}
lines_up() { awk -v c="$(correlation "$1")" 'BEGIN { exit !(c > 0.98) }'; }

# ---- the overlay covers the panel and shows the frozen screen in place; a drag over the panel is exact
open_overlay
# The picture under the dimming is the frozen screen in place, the panel's rows included.
FRAME="$SCREEN_W"x"$((SCREEN_H - 100))+0+0"
wait_until 10 lines_up "$FRAME" || fail "the dimmed overlay does not show the frozen screen in place: correlation $(correlation "$FRAME")"
# Over the panel: its rows are no longer the live panel's.
PANEL_ROWS="${SCREEN_W}x$((PANEL_TOP - 2))+0+1"
[ "$(correlation "$PANEL_ROWS" >/dev/null; compare -metric AE "$T/seen.png" "$T/want.png" null: 2>&1 || true)" != 0 ] ||
  fail "the live panel shows above the overlay"
xdotool mousemove 100 0
wait_until 10 pointer_at 100 0 || fail "the pointer did not move to 100,0"
xdotool mousedown 1 mousemove 300 120 mousemove 700 300
wait_until 10 pointer_at 700 300 || fail "the drag did not reach 700,300"
pass "the overlay covers the monitor and the panel exactly, the frozen screen in place under its dimming (correlation $(correlation "$FRAME"))"
xdotool mouseup 1
wait_until 20 shots_at_least 1 || fail "no capture file appeared after the drag"
wait_until 10 hidden_named '^Morvane Capture$' || fail "the overlay stayed on screen"
SHOT=$(find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' | head -n 1)
convert "$T/screen.png" -crop 600x300+100+0 +repage "PNG24:$T/expected.png"
DIFF=$(compare -metric AE "$SHOT" "$T/expected.png" null: 2>&1) || true
[ "$DIFF" = 0 ] || fail "the capture ($(identify -format '%wx%h' "$SHOT")) differs from the screen's 600x300+100+0 in $DIFF pixels"
pass "a drag from (100, 0) to (700, 300) saves the screen's pixels there, panel included"

# ---- keys reach the overlay: Escape cancels
open_overlay
xdotool mousemove 900 600
escape_closes() {
  xdotool key Escape
  wait_until 3 hidden_named '^Morvane Capture$'
}
wait_until 20 escape_closes || fail "Escape did not close the overlay"
[ "$(count_shots)" = 1 ] || fail "Escape saved a capture"
pass "Escape cancels the capture"

stop_app
pass "SIGTERM exits 0"
