#!/usr/bin/env bash
# Recordings stopped without the tray. The panel's watcher goes away once the item has registered, so no
# panel offers "Stop recording"; the test starts the recordings through the item's menu object on the bus
# (what a panel would call). A full-screen video, whose toolbar hides, says in a notification which key
# stops it, and PrintScreen (the area shortcut) stops and saves it without opening an overlay over it.
# Then SIGTERM, what a session sends at logout, during a second recording: the process saves it as Stop
# does and ends with exit code 0 within 5 s.
# Usage: stop_without_tray_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
HELPERS=$(readlink -f "$2")
source "$(dirname "$0")/lib.sh"
e2e_setup stop_without_tray "$1"
SHOTS=$T/shots
mkdir -p "$SHOTS"
write_settings "$SHOTS" '"qaoDuration": 1500, "autoCopy": false'

PAINT="40 150 170"
paint_flat "$PAINT"

"$HELPERS/e2e_notifications" "$T/notifications" >"$T/notifier.log" 2>&1 &
PIDS+=("$!")
wait_until 10 grep -qs ready "$T/notifier.log" || fail "the test notification server did not start"
start_app_with_tray "$HELPERS"
kill -TERM "$WATCHER"
wait "$WATCHER" 2>/dev/null || true

count_videos() { find "$SHOTS" -maxdepth 1 -name 'Recording *.mkv' 2>/dev/null | wc -l; }
videos_at_least() { [ "$(count_videos)" -ge "$1" ]; }
# A second of the system track (f32le stereo, 48 kHz) is a second of recording.

# A full-screen video through the item's "Record Video", running for a second once this returns.
record_full_screen() {
  record_whole_screen "Record Video" "$PAINT"
  wait_until 20 hidden_named '^Morvane Recording Controls$' || fail "the toolbar stayed over a full-screen recording"
  wait_until 30 recorded_a_second || fail "the recording never got going: $(find "$TMPDIR" -ls 2>/dev/null)"
}

# ---- PrintScreen stops a full-screen video, and a notification said so
record_full_screen
wait_until 20 grep -qF "Press PrintScreen to stop and save it." "$T/notifications" ||
  fail "no notification names the stop key: $(cat "$T/notifications")"
xdotool key Print
wait_until 60 videos_at_least 1 || fail "PrintScreen saved no video: $(ls -la "$SHOTS" 2>&1)"
visible_named '^Morvane Capture$' && fail "PrintScreen opened an overlay instead of only stopping the recording"
ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$(find "$SHOTS" -name 'Recording *.mkv' | head -n 1)" |
  grep -q h264 || fail "the video stopped by the key does not play"
pass "with no panel, a full-screen video says its stop key in a notification, and PrintScreen stops and saves it"
# Once the recording is over, PrintScreen is the area capture again. The file is in place before the
# recording's thread has registered it and let its session go; a press in between only stops it again.
video_registered() { [ "$(sqlite3 "$DATA/morvane.db" "SELECT count(*) FROM captures WHERE type = 'video';" 2>/dev/null)" = 1 ]; }
wait_until 30 video_registered || fail "the video stopped by the key has no history row"
wait_until 20 hidden_named '^Morvane QAO$' || fail "the quick-access overlay stayed"
print_opens_overlay() { xdotool key Print; wait_until 3 visible_named '^Morvane Capture$'; }
wait_until 30 print_opens_overlay || fail "PrintScreen after the recording did not open the overlay"
escape_closes() { xdotool key Escape && hidden_named '^Morvane Capture$'; }
wait_until 20 escape_closes || fail "Escape did not close the overlay"

# ---- SIGTERM during a recording saves it and ends the process within 5 s
record_full_screen
monotonic_cs sent
kill -TERM "$APP"
rc=0
wait "$APP" || rc=$?
monotonic_cs ended
APP=""
[ "$rc" -eq 0 ] || fail "SIGTERM during a recording ended the process with exit code $rc"
((ended - sent <= 500)) || fail "SIGTERM took $(((ended - sent) * 10)) ms to end the process"
videos_at_least 2 || fail "SIGTERM did not save the recording: $(ls -la "$SHOTS" 2>&1); $(tail -n 5 "$T/app.log")"
[ "$(sqlite3 "$DATA/morvane.db" "SELECT count(*) FROM captures WHERE type = 'video';")" = 2 ] ||
  fail "history after SIGTERM: $(sqlite3 "$DATA/morvane.db" "SELECT type, path FROM captures;")"
pass "SIGTERM during a recording saved it and ended the process with code 0 in $(((ended - sent) * 10)) ms"
grep -q 'recording failed' "$T/app.log" && fail "a recording failure was logged: $(grep 'recording failed' "$T/app.log")"
exit 0
