#!/usr/bin/env bash
# A recording stopped the moment its toolbar's Stop is drawn, round after round, GIF and video: clicks land
# where Stop is drawn from the moment the toolbar is on the screen, and every recording is saved with at
# least one frame, and no toolbar stays behind. The recording starts as a user's does: the
# tray's "Record GIF" or "Record Video", a drag and Enter.
# Usage: stop_at_once_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
HELPERS=$(readlink -f "$2")
source "$(dirname "$0")/lib.sh"
e2e_setup stop_at_once "$1"
ROUNDS=${STOP_ROUNDS:-10}
SHOTS=$T/shots
mkdir -p "$SHOTS"
write_settings "$SHOTS" '"qaoDuration": 1000, "autoCopy": false'

start_app_with_tray "$HELPERS"

# Noise on the root window: the overlay's flat toolbar and the panel's red button stand out from it.
paint_noise 3
# Under the 321x201 selection dragged below: the panel's red Record button.
PANEL_CROP="600x44+$((360 - 300))+$((351 + 12))"
panel_drawn() { [ "$(red_pixels "$PANEL_CROP")" -gt 300 ] 2>/dev/null; }
# The toolbar's Stop: red in the right half of the toolbar (the pulsing dot on the left is red too); sets
# STOP_X, STOP_Y to the middle of the red found there.
stop_drawn() {
  local id box bw bh bx by crop
  id=$(first_visible_named '^Morvane Recording Controls$')
  [ -n "$id" ] || return 1
  read -r WX WY WW WH < <(window_geometry "$id") || return 1
  crop="$((WW / 2))x${WH}+$((WX + WW / 2))+${WY}"
  [ "$(red_pixels "$crop")" -gt 150 ] 2>/dev/null || return 1
  box=$(red_format "$crop" '%@') || return 1
  IFS='x+' read -r bw bh bx by <<<"$box"
  STOP_X=$((WX + WW / 2 + bx + bw / 2))
  STOP_Y=$((WY + by + bh / 2))
}
count_files() { find "$SHOTS" -maxdepth 1 -name "Recording *.$1" 2>/dev/null | wc -l; }
files_at_least() { [ "$(count_files "$1")" -ge "$2" ]; }

# Clicks where Stop is drawn until the toolbar goes: the first click that lands on a drawn Stop is the one.
click_until_gone() {
  xdotool mousemove "$STOP_X" "$STOP_Y" click 1
  hidden_named '^Morvane Recording Controls$'
}

# One round: <tray label> <extension> <round>; round 0 finds where Stop is drawn (the same place every
# round: the same region), the others click there from the moment the toolbar is on the screen.
stop_at_once() {
  local label=$1 ext=$2 round=$3 before
  before=$(count_files "$ext")
  wait_until 20 hidden_named '^Morvane QAO$' || fail "$label round $round: the last quick-access overlay stayed"
  click_item "$label"
  wait_until 20 visible_named '^Morvane Capture$' || fail "$label round $round: no capture overlay"
  wait_until 60 noise_toolbar_drawn || fail "$label round $round: the overlay never drew its toolbar"
  drag_small_region "$label round $round"
  wait_until 30 panel_drawn || fail "$label round $round: the panel was never drawn ($(red_pixels "$PANEL_CROP") red pixels)"
  wait_until 30 enter_records || fail "$label round $round: Enter did not open the recorder toolbar"
  if ((round == 0)); then
    wait_until 30 stop_drawn || fail "$label round $round: the toolbar's Stop was never drawn"
    xdotool mousemove "$STOP_X" "$STOP_Y" click 1
  else
    wait_until 30 click_until_gone || fail "$label round $round: clicks at $STOP_X,$STOP_Y never ended the recording"
  fi
  wait_until 30 files_at_least "$ext" $((before + 1)) ||
    fail "$label round $round: Stop at $STOP_X,$STOP_Y saved nothing: $(ls -la "$SHOTS" 2>&1); $(grep -i 'recording' "$T/app.log" | tail -n 3)"
  wait_until 20 hidden_named '^Morvane Recording Controls$' || fail "$label round $round: the toolbar stayed after the save"
}

for kind in "Record GIF:gif" "Record Video:mkv"; do
  label=${kind%%:*}
  ext=${kind##*:}
  for ((round = 0; round <= ROUNDS; round++)); do stop_at_once "$label" "$ext" "$round"; done
  # Each file holds a frame at least.
  while IFS= read -r file; do
    frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$file")
    [ "${frames:-0}" -ge 1 ] 2>/dev/null || fail "$file holds no frame ($frames)"
  done < <(find "$SHOTS" -maxdepth 1 -name "Recording *.$ext")
  [ "$(count_files "$ext")" -eq $((ROUNDS + 1)) ] || fail "$(count_files "$ext") .$ext files after $ROUNDS rounds and the first"
  pass "$ROUNDS ${label#Record } recordings stopped the moment Stop was drawn: every one saved with a frame, no toolbar left"
done
grep -q 'recording failed' "$T/app.log" && fail "a recording failure was logged: $(grep 'recording failed' "$T/app.log")"
stop_app
