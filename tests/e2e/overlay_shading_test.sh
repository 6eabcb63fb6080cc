#!/usr/bin/env bash
# The overlay's shading over a screen painted one flat grey (128): the frozen screen under the 25 %
# dimming (96) before a drag, then the selection undimmed (128) and the rest under the 45 % (70). Twice:
# first with the hotkey pressed the moment the app is ready, while it is still preparing its overlays
# (a warm-up picture handed to the window over the session's left the page's dimming laid over its own
# earlier frames, darker at each), then once that is done. Each round ends with Escape during the drag,
# which saves nothing, and the next round's drag is still taken (the web view of a window hidden under a
# held button kept it down and swallowed the next press).
# Usage: overlay_shading_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup overlay_shading "$1"
write_settings "$T/shots" '"autoCopy": false'
PIXEL_TOLERANCE=3

paint_flat "128 128 128"
start_app --hidden
wait_app_ready

# Waits until the screen at each "x y" shows "$1"; fails naming what it shows.
shows() {
  local want=$1 what=$2 x y
  shift 2
  while [ $# -ge 2 ]; do
    x=$1 y=$2
    shift 2
    wait_until 10 pixel_is "$x" "$y" "$want" || fail "$what at ($x,$y) shows $(pixel "$x" "$y"), not $want"
  done
}

for round in "pressed the moment the app is ready" "pressed once the app has settled"; do
  xdotool key Print
  wait_until 30 visible_named '^Morvane Capture$' || fail "no overlay ($round)"
  shows "96 96 96" "the dimmed screen" 600 400 100 100 $((SCREEN_W - 120)) $((SCREEN_H - 80))
  # The page takes the press once its toolbar is drawn.
  wait_until 30 flat_toolbar_drawn "128 128 128" || fail "the overlay never drew its toolbar ($round)"
  xdotool mousemove 400 300 mousedown 1 mousemove 600 400 mousemove 800 500
  shows "128 128 128" "the selection" 700 450 450 320
  shows "70 70 70" "the screen outside the selection" 100 100 $((SCREEN_W - 120)) $((SCREEN_H - 80))
  xdotool key Escape
  xdotool mouseup 1
  wait_until 10 hidden_named '^Morvane Capture$' || fail "Escape did not close the overlay ($round)"
  pass "the overlay shades the screen 96, the selection 128 and the rest 70 ($round)"
done
sleep 0.5
SAVED=$( (find "$T/shots" -name "*.png" 2>/dev/null || true) | wc -l)
[ "$SAVED" = 0 ] || fail "Escape during a drag saved $SAVED capture(s)"
pass "Escape during a drag saves nothing"

stop_app
