#!/usr/bin/env bash
# The main window lists a new capture: with the window open on an empty history, a full-screen capture
# from the hotkey appears in it through "history-changed", with its real thumbnail. The screen around the
# window is painted in four flat colours that only the capture's thumbnail can bring into the window.
# Usage: history_window_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup history_window "$1"
write_settings "$T/shots" '"qaoDuration": 60000, "qaoPosition": "top-left", "autoCopy": false'

paint_quadrants

# How many pixels of the window show the colour exactly, and a summary of all four for failure texts.
window_shot() { import -window "$WID" "PNG24:$T/window.png" 2>/dev/null; }
pixels_of() { convert "$T/window.png" -format %c histogram:info:- | awk -v c="$(hex "$1")" 'index($0, c) { n += $1 } END { print n + 0 }'; }
seen() {
  local c out=""
  for c in "${COLOURS[@]}"; do out+="$(hex "$c"): $(pixels_of "$c") "; done
  echo "$out"
}
# The thumbnail shows every quadrant: each colour over a patch, not a stray pixel of an edge.
thumbnail_shown() {
  window_shot || return 1
  local c
  for c in "${COLOURS[@]}"; do [ "$(pixels_of "$c")" -ge 200 ] || return 1; done
}

start_app
wait_app_ready
wait_window WID 30 '^Morvane$' || fail "the main window did not appear"
WINDOW_AREA="${WW}x${WH}+${WX}+${WY}"
# A first start greets with the welcome dialog over the history; its blue "Get started" button sits at the
# bottom right. Once it is drawn the page is up; once it is gone and the window still, the history shows.
BX=$((WX + 418)) BY=$((WY + 530))
welcome_drawn() { pixel_is "$BX" "$BY" "0 122 255"; }
wait_until 60 welcome_drawn || fail "the main window's page was not drawn (at the welcome button: $(pixel "$BX" "$BY"))"
xdotool mousemove "$BX" "$BY" click 1
xdotool mousemove 5 $((SCREEN_H - 5))
welcome_gone() { ! welcome_drawn && screen_settled "$WINDOW_AREA"; }
wait_until 30 welcome_gone || fail "the welcome dialog did not close"
window_shot || fail "cannot read the main window"
for c in "${COLOURS[@]}"; do
  [ "$(pixels_of "$c")" -lt 20 ] || fail "the empty main window already shows the painted colours: $(seen)"
done
pass "the main window shows an empty history at ${WINDOW_AREA}"

xdotool key ctrl+Print
shot_saved() { [ -n "$(find "$T/shots" -name 'Screenshot *.png' 2>/dev/null)" ]; }
wait_until 20 shot_saved || fail "no capture file appeared"
SHOT=$(find "$T/shots" -name 'Screenshot *.png' | head -n 1)
wait_until 20 test -f "$DATA/thumbs/$(basename "$SHOT")" || fail "no thumbnail was written"
wait_until 30 thumbnail_shown || fail "the main window does not show the capture's thumbnail: $(seen)"
pass "the new capture is listed in the open main window with its thumbnail: $(seen)"

stop_app
