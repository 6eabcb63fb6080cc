#!/usr/bin/env bash
# Full-screen recordings in the real app, a video and a GIF: with no room for the recorder toolbar outside
# the region it hides before the first frame, the tray menu offers "Stop recording" while the recording
# runs, and that item stops and saves it as the toolbar's Stop does. The screen is painted one flat colour;
# every frame of each file is decoded and must show only that colour and the pointer: neither the toolbar
# (its dark body, its red Stop and dot) nor the red border.
# Usage: fullscreen_recording_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
HELPERS=$(readlink -f "$2")
source "$(dirname "$0")/lib.sh"
e2e_setup fullscreen-recording "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 1500, "autoCopy": false'

# A saturated colour far from the danger red and from every grey: the overlay's dark toolbar, the dimmed
# screen and the recorder's windows all differ from it.
PAINT="40 150 170"
paint_flat "$PAINT"

start_app_with_tray "$HELPERS"
item_is() { [ "$(menu_item "$1" | cut -d' ' -f2)" = "$2" ]; }
wait_until 20 item_is "Stop recording" hidden || fail "the menu does not hold a hidden Stop recording: $layout"

recording_files() { find "$SHOTS" -maxdepth 1 -name "Recording *.$1" 2>/dev/null; }
has_recording() { [ -n "$(recording_files "$1")" ]; }

# record <label of the tray item> <extension of the file> <condition: the recording has run long enough>
record_full_screen() {
  local label=$1 ext=$2 ran_long_enough=$3
  record_whole_screen "$label" "$PAINT"
  wait_until 20 item_is "Stop recording" shown || fail "the tray offers no Stop recording while recording: $layout"
  wait_until 20 hidden_named '^Morvane Recording Controls$' || fail "the toolbar stayed over a full-screen recording"
  wait_until 30 "$ran_long_enough" || fail "the $label recording never got going: $(find "$TMPDIR" -ls 2>/dev/null)"
  hidden_named '^Morvane Recording Controls$' || fail "the toolbar came back during the recording"
  click_item "Stop recording"
  wait_until 60 has_recording "$ext" || fail "Stop recording saved no .$ext: $(ls -la "$SHOTS" 2>&1)"
  wait_until 20 item_is "Stop recording" hidden || fail "Stop recording is still offered after the recording ended"
  FILE=$(recording_files "$ext" | head -n 1)
}

# Every decoded frame of $FILE is the painted colour but for at most $1 pixels (the pointer, encoding
# noise at its edges); no pixel is the danger red.
frames_clean() {
  local limit=$1 size w h out
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$FILE")
  IFS=, read -r w h <<<"$size"
  out=$(ffmpeg -v error -i "$FILE" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - | "$HELPERS/e2e_frame_check" "$w" "$h" $PAINT 24 "$limit") ||
    fail "frames of $(basename "$FILE") (${w}x${h}) show more than the painted screen:
$(head -n 20 <<<"$out")"
  FRAMES_SEEN="${w}x${h}, $(tail -n 1 <<<"$out")"
}

# ---- video: a second of the system track (f32le stereo, 48 kHz) is a second of recording
record_full_screen "Record Video" mkv recorded_a_second
pass "a full-screen video hides its toolbar and is stopped and saved from the tray's Stop recording"
frames_clean 1500
pass "no frame of the full-screen video shows the toolbar or the border ($FRAMES_SEEN)"
grep -q 'recording failed' "$T/app.log" && fail "a recording failure was logged"

# ---- GIF: its temporary file holds the first frame once the writer's 8 KiB buffer has been written out;
# the pointer's moves give it frames that differ.
wait_until 20 hidden_named '^Morvane QAO$' || fail "the quick-access overlay of the video stayed"
gif_written() {
  xdotool mousemove $((RANDOM % SCREEN_W)) $((RANDOM % SCREEN_H))
  [ "$(find "$TMPDIR" -name 'morvane-rec-*.gif' -size +8k 2>/dev/null | wc -l)" -gt 0 ]
}
record_full_screen "Record GIF" gif gif_written
pass "a full-screen GIF hides its toolbar and is stopped and saved from the tray's Stop recording"
frames_clean 600
pass "no frame of the full-screen GIF shows the toolbar or the border ($FRAMES_SEEN)"
grep -q 'recording failed' "$T/app.log" && fail "a recording failure was logged"

stop_app
