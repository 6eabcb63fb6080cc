#!/usr/bin/env bash
# A video recording in the real app: the tray's "Record Video" opens the overlay in video mode, a drag
# chooses the region and Enter records it; the recorder toolbar's Stop saves it into the captures folder
# as "Recording ….mkv" with a history row of type video, and the quick-access overlay opens. ffprobe
# reads the file back at the region's size with its system-audio track; the meters of the overlay's
# video panel and of the toolbar move with a tone played into the default output.
# Usage: video_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
HELPERS=$(readlink -f "$2")
source "$(dirname "$0")/lib.sh"
e2e_setup video "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 60000'

"$HELPERS/e2e_sni_watcher" "$T/items" >"$T/watcher.log" 2>&1 &
PIDS+=("$!")
wait_until 10 grep -q ready "$T/watcher.log" || fail "the test watcher did not start"
start_app --hidden
wait_app_started
wait_until 30 test -s "$T/items" || fail "the tray item did not register with the watcher"
ITEM=$(head -n 1 "$T/items")
item_call() { gdbus call --session --dest "$ITEM" "$@"; }

# Random noise on the root window: the overlay's toolbar (one flat dark grey) then stands out from the
# dimmed screen, so the test can tell when the page has drawn and takes a drag.
paint_noise 7
TOOLBAR_CROP="20x3+$((SCREEN_W / 2 - 10))+$((SCREEN_H - 28 - 42))"
# Pixels of the theme's danger red (#FF3B30) in the screen rectangle "WxH+X+Y", and their bounding box.
red_format() {
  import -window root -crop "$1" +repage png:- 2>/dev/null |
    convert png:- -fx '(r>0.85&&g<0.4&&b<0.4)?1:0' -format "$2" info: 2>/dev/null
}
red_pixels() { red_format "$1" '%[fx:round(mean*w*h)]' || echo "?"; }
red_pixels_over() { local n; n=$(red_pixels "$2"); [ "$n" != "?" ] && [ "$n" -gt "$1" ]; }
red_box() { red_format "$1" '%@'; }
# Lit segments of the level meters (#34C759) in a rectangle.
green_pixels() {
  import -window root -crop "$1" +repage png:- 2>/dev/null |
    convert png:- -fx '(r<0.35&&g>0.65&&b<0.5)?1:0' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo "?"
}
meters_lit() { local n; n=$(green_pixels "$1"); [ "$n" != "?" ] && [ "$n" -gt "$2" ]; }
pointer_at() { [ "$(xdotool getmouselocation 2>/dev/null | grep -oE 'x:[0-9]+ y:[0-9]+')" = "x:$1 y:$2" ]; }
toolbar_drawn() {
  local stats
  stats=$(import -window root -crop "$TOOLBAR_CROP" +repage -format '%[fx:mean] %[fx:standard_deviation]' info: 2>/dev/null) || return 1
  awk -v s="$stats" 'BEGIN { split(s, v, " "); exit !(v[1] > 0.06 && v[2] < 0.05) }'
}

# ---- the tray's Record Video opens the overlay
layout=$(item_call --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
video_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Record Video'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(')
[ -n "$video_id" ] || fail "no Record Video item in the menu: $layout"
item_call --object-path /MenuBar --method com.canonical.dbusmenu.Event "$video_id" clicked '<0>' 0 >/dev/null
wait_until 20 visible_named '^Morvane Capture$' || fail "Record Video did not open the capture overlay"
wait_until 30 toolbar_drawn || fail "the overlay never drew its toolbar"
pass "the tray's Record Video opens the capture overlay"

# ---- a drag and Enter start the recording: the border and the toolbar appear, the overlay goes
# The drag's steps are each answered by the page before the next: the pointer reaches the start, then the
# page shows the selection growing (the screen around it dims) before the button is released.
xdotool mousemove 200 150
wait_until 10 pointer_at 200 150 || fail "the pointer did not move to 200,150: $(xdotool getmouselocation)"
xdotool mousedown 1 mousemove 300 220 mousemove 400 300 mousemove 521 351
wait_until 10 pointer_at 521 351 || fail "the drag did not reach 521,351: $(xdotool getmouselocation)"
# Inside the selection the screen shows undimmed: once the corner near 521,351 does, the page has taken
# the last motion of the drag.
convert "$T/painted.png" -crop 16x16+500+330 +repage "PNG24:$T/inside.png"
inside_shown() {
  import -window root -crop 16x16+500+330 +repage "PNG24:$T/inside-now.png" 2>/dev/null || return 1
  [ "$(compare -metric AE -fuzz 3% "$T/inside-now.png" "$T/inside.png" null: 2>&1)" = 0 ]
}
wait_until 20 inside_shown ||
  fail "the page never showed the dragged selection undimmed at 500,330 (differing pixels: $(compare -metric AE -fuzz 3% "$T/inside-now.png" "$T/inside.png" null: 2>&1))"
xdotool mouseup 1
# The video panel under the 321x201 selection: its red Record button is drawn once the page has the
# released selection and the panel's options (Enter before that is not yet the panel's).
PANEL_CROP="496x44+$((360 - 248))+$((351 + 12))"
wait_until 30 red_pixels_over 400 "$PANEL_CROP" ||
  fail "the video panel's Record button was never drawn under the selection (red pixels: $(red_pixels "$PANEL_CROP"))"
# System audio is on by default: with a tone playing into the default output, the panel's system meter
# lights up (before it, nothing in the panel is the meters' green).
QUIET_GREEN=$(green_pixels "$PANEL_CROP")
sox -n -r 48000 -c 2 -e floating-point -b 32 -t raw - synth 120 sine 440 vol 0.1 2>/dev/null |
  pacat --playback --format=float32le --rate=48000 --channels=2 --latency-msec=20 &
PIDS+=("$!")
wait_until 30 meters_lit "$PANEL_CROP" $((QUIET_GREEN + 20)) ||
  fail "the panel's meters did not move with a tone playing ($QUIET_GREEN green pixels before, $(green_pixels "$PANEL_CROP") now)"
pass "the video panel's system meter moves with the sound being played"
# A key pressed while the page is still rendering may go before its handler: press again while nothing opened.
press_enter() {
  xdotool key Return
  wait_until 5 visible_named '^Morvane Recording Controls$'
}
wait_until 30 press_enter || fail "Enter on the drawn video panel did not open the recorder toolbar"
wait_until 10 hidden_named '^Morvane Capture$' || fail "the overlay stayed on screen"
visible_named '^Morvane Recording$' || fail "no recording border"
pass "Enter on a 321x201 selection starts recording with its border and toolbar"

# ---- the toolbar's Stop saves it
recording_files() { find "$SHOTS" -maxdepth 1 -name 'Recording *' 2>/dev/null; }
# The recording has run for a second once its system track holds a second of sound (f32le stereo at
# 48 kHz, 384,000 bytes a second, written through an 8 KiB buffer). The temporary video says nothing this
# early: ffmpeg keeps the first 256 KiB of its output in memory, and this still region takes most of a
# minute to fill them.
wait_until 30 recorded_a_second || fail "the recording's system track never held a second: $(find "$TMPDIR" -ls 2>/dev/null)"
# Stop shows once the countdown ended, in the right half of the toolbar (the pulsing dot on the left is
# red too). The toolbar is taken once the window manager has placed it; its geometry is read again in the
# step that finds Stop drawn, and the click goes to the middle of the red button found there.
wait_window CONTROLS 30 '^Morvane Recording Controls$' || fail "the recorder toolbar was not placed"
stop_drawn() {
  local box bw bh bx by
  read -r WX WY WW WH < <(window_geometry "$CONTROLS") || return 1
  STOP_CROP="$((WW / 2))x${WH}+$((WX + WW / 2))+${WY}"
  red_pixels_over 150 "$STOP_CROP" || return 1
  box=$(red_box "$STOP_CROP") || return 1
  # "WxH+X+Y" of the red button inside the crop.
  IFS='x+' read -r bw bh bx by <<<"$box"
  STOP_X=$((WX + WW / 2 + bx + bw / 2))
  STOP_Y=$((WY + by + bh / 2))
}
wait_until 40 stop_drawn ||
  fail "the recorder toolbar's Stop was never drawn (toolbar $CONTROLS at ${WX:-?},${WY:-?} ${WW:-?}x${WH:-?}; crop ${STOP_CROP:-none}: $(red_pixels "${STOP_CROP:-1x1+0+0}") red pixels)"
[ -n "${E2E_DEBUG:-}" ] && { import -window root "$E2E_DEBUG/controls.png"; echo "stop at $STOP_X,$STOP_Y"; }
# The toolbar's meters move with the same tone.
wait_until 30 meters_lit "${WW}x${WH}+${WX}+${WY}" 20 ||
  fail "the toolbar's meters did not move ($(green_pixels "${WW}x${WH}+${WX}+${WY}") green pixels)"
pass "the recorder toolbar's system meter moves with the sound"
# One more click on a Stop that has already been taken does nothing: the recording is saving.
click_stop() {
  xdotool mousemove "$STOP_X" "$STOP_Y" click 1
  wait_until 5 hidden_named '^Morvane Recording Controls$'
}
wait_until 40 click_stop || fail "Stop at $STOP_X,$STOP_Y did not end the recording"
# Each poll reads the folder and the history again (an argument expanded once would be polled unchanged).
has_recording() { [ -n "$(recording_files)" ]; }
history_rows() { sqlite3 "$DATA/morvane.db" "SELECT type, width, height FROM captures;" 2>/dev/null; }
history_is() { [ "$(history_rows)" = "$1" ]; }
wait_until 60 has_recording || fail "no recording in the captures folder: $(ls -la "$SHOTS" 2>&1)"
FILE=$(recording_files | head -n 1)
case "$FILE" in *.mkv) ;; *) fail "saved as $FILE" ;; esac
# The region is 321x201; the encoder's sides are even.
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$FILE")
[ "$size" = "h264,320,200" ] || fail "ffprobe says $size"
wait_until 30 history_is "video|320|200" ||
  fail "history: $(sqlite3 "$DATA/morvane.db" "SELECT type, width, height, path FROM captures;")"
[ "$(sqlite3 "$DATA/morvane.db" "SELECT path FROM captures;")" = "$FILE" ] || fail "the history row names another file"
# The system track is in the file, titled, and carries the tone.
audio=$(ffprobe -v error -select_streams a -show_entries stream=codec_name:stream_tags=title -of csv=p=0 "$FILE")
[ "$audio" = "aac,System" ] || fail "the audio streams are: ${audio:-none}"
volume=$(ffmpeg -hide_banner -i "$FILE" -map 0:a:0 -af volumedetect -f null - 2>&1 | grep -oE 'max_volume: -?[0-9.]+' | grep -oE -- '-?[0-9.]+$')
awk -v v="${volume:--99}" 'BEGIN { exit !(v > -30) }' || fail "the system track is silent (max volume ${volume:-unknown} dB)"
# The picture runs as long as the sound (each track's length as the file states it): frames reached the
# encoder from the recording's start to its Stop.
stream_seconds() {
  ffprobe -v error -select_streams "$1" -show_entries stream_tags=DURATION -of csv=p=0 "$FILE" |
    awk -F: 'NR == 1 { print $1 * 3600 + $2 * 60 + $3 }'
}
video_s=$(stream_seconds v:0)
audio_s=$(stream_seconds a:0)
awk -v v="${video_s:-0}" -v a="${audio_s:-0}" 'BEGIN { d = v - a; exit !(v >= 0.5 && d <= 0.5 && d >= -0.5) }' ||
  fail "the video lasts ${video_s:-?} s against ${audio_s:-?} s of sound"
pass "Stop saves $(basename "$FILE") (h264 320x200, ${video_s} s of picture and ${audio_s} s of sound, the system track at ${volume} dB max) with a history row of type video"
wait_until 20 visible_named '^Morvane QAO$' || fail "the quick-access overlay did not open"
pass "the quick-access overlay opens for the recording"
grep -q 'recording failed' "$T/app.log" && fail "a recording failure was logged"

stop_app
