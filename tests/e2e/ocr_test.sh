#!/usr/bin/env bash
# Text recognition in the real app: the screen shows a painted line of text, the OCR hotkey opens the
# overlay, a drag over the line opens the OCR window, whose engine (worker, WebAssembly core and trained
# data from the embedded assets) recognises it; "Copy text" then puts the words on the clipboard. Prints
# the time from the end of the drag to the recognised text on the clipboard. A second capture after the user
# closed the window recognises its own text.
# Usage: ocr_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup ocr "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"autoCopy": false, "ocrLanguages": ["eng"], "shortcuts": {"ocr": "Shift+F10"}'

# A light "window" with one line of dark text over a noisy screen (the noise lets the overlay's toolbar be
# told apart, as in overlay_test.sh), shown as the root window's background.
paint_noise 7 -fill '#f4f4f4' -draw 'rectangle 180,220 1220,360' \
  -font DejaVu-Sans -pointsize 36 -fill '#202020' -annotate +220+305 'Seven quiet zebras jumped over the wooden fence'

# The overlay's toolbar: a flat dark grey strip where the dimmed noise is anything but flat.
TOOLBAR_CROP="20x3+$((SCREEN_W / 2 - 10))+$((SCREEN_H - 28 - 42))"
toolbar_drawn() {
  local stats
  stats=$(import -window root -crop "$TOOLBAR_CROP" +repage -format '%[fx:mean] %[fx:standard_deviation]' info: 2>/dev/null) || return 1
  awk -v s="$stats" 'BEGIN { split(s, v, " "); exit !(v[1] > 0.06 && v[2] < 0.05) }'
}
toolbar_drawn && fail "the painted screen already looks like the toolbar"

start_app --hidden
wait_app_ready

# One recognition: <round> <line painted on the screen> <words that must come back>. The second round goes
# through the window the first left: closed by the user, it waits off the screen to be handed the next crop.
recognise_round() {
  local round=$1 line=$2 words=$3 started ms geometry X Y WIDTH HEIGHT COPY_X COPY_Y
  clip=""
  paint_noise 7 -fill '#f4f4f4' -draw 'rectangle 180,220 1220,360' \
    -font DejaVu-Sans -pointsize 36 -fill '#202020' -annotate +220+305 "$line"
  xdotool key shift+F10
  wait_until 20 visible_named '^Morvane Capture$' || fail "round $round: the OCR hotkey did not open the overlay"
  wait_until 90 toolbar_drawn || fail "round $round: the overlay never drew its toolbar"
  xdotool mousemove 200 250
  sleep 0.2
  xdotool mousedown 1 mousemove 500 280 mousemove 1000 310 mousemove 1180 320
  sleep 0.2
  xdotool mouseup 1
  started=$(date +%s%N)
  wait_until 20 visible_named '^Morvane — Text Recognition$' || fail "round $round: the OCR window did not open"
  pass "round $round: the OCR hotkey and a drag open the OCR window"
  [ -z "$(find "$SHOTS" -name 'Screenshot *' 2>/dev/null)" ] || fail "an OCR capture was saved as a file"

  # "Copy text" is disabled until the text is there; press it until the clipboard holds the words.
  OCR=$(first_visible_named '^Morvane — Text Recognition$')
  [ -n "$OCR" ] || fail "round $round: the OCR window is not listed"
  # The client area's place on the screen (xdotool's geometry would count the window manager's frame).
  geometry=$(xwininfo -id "$OCR")
  X=$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$geometry")
  Y=$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$geometry")
  WIDTH=$(awk '/Width:/ { print $2 }' <<<"$geometry")
  HEIGHT=$(awk '/Height:/ { print $2 }' <<<"$geometry")
  # The button sits at the footer's right end, inside the page's 16 px padding.
  COPY_X=$((X + WIDTH - 16 - 30))
  COPY_Y=$((Y + HEIGHT - 16 - 14))
  local first=${words%% *}
  recognised() {
    xdotool mousemove "$COPY_X" "$COPY_Y" click 1
    sleep 0.25
    clip=$(xclip -selection clipboard -t UTF8_STRING -o 2>/dev/null || true)
    [[ "$clip" == *"$first"* ]]
  }
  for _ in $(seq 1 240); do recognised && break; done
  [[ "$clip" == *"$first"* ]] || fail "round $round: the clipboard never held the recognised text (last: '$clip')"
  ms=$(( ($(date +%s%N) - started) / 1000000 ))
  for word in $words; do [[ "$clip" == *"$word"* ]] || fail "round $round: '$word' missing in '$clip'"; done
  pass "round $round: recognised and copied: '$clip'"
  echo "OCR in the WebKitGTK window, round $round: ${ms} ms from the end of the drag to the text on the clipboard"
}

recognise_round 1 'Seven quiet zebras jumped over the wooden fence' 'zebras Seven jumped over wooden fence'
# The user closes the window; the next capture's text, never the last one's, comes back.
wmctrl -c 'Morvane — Text Recognition'
wait_until 20 bash -c '! xdotool search --onlyvisible --name "^Morvane — Text Recognition\$" >/dev/null 2>&1' ||
  fail "the closed OCR window stayed on the screen"
printf '' | xclip -selection clipboard
recognise_round 2 'Bright purple kites drift above calm harbours' 'kites Bright purple drift above harbours'
[[ "$clip" != *zebras* ]] || fail "round 2 gave the first round's text: '$clip'"

stop_app
pass "SIGTERM exits 0"
