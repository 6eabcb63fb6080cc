#!/usr/bin/env bash
# The real binary takes full-screen captures from its hotkey: the files, thumbnails, history rows, the
# clipboard and the quick-access overlay are checked from outside; the area hotkey opens the overlay.
# Usage: capture_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup capture "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 60000, "shortcuts": {"area": "Shift+F9"}'

count_shots() { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' 2>/dev/null | wc -l; }
shots_at_least() { [ "$(count_shots)" -ge "$1" ]; }
rows_of_own_files() { [ "$(sqlite3 "$DATA/morvane.db" "SELECT COUNT(DISTINCT path) FROM captures;")" = "$1" ]; }
size_of() { identify -format '%w %h' "$1"; }

start_app --hidden
wait_app_ready

# ---- the full-screen hotkey (Ctrl+PrintScreen)
xdotool key ctrl+Print
wait_until 20 shots_at_least 1 || fail "no capture file appeared"
sleep 0.5
SHOT=$(find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' | head -n 1)
NAME=$(basename "$SHOT")
[[ "$NAME" =~ ^Screenshot\ [0-9]{4}-[0-9]{2}-[0-9]{2}\ at\ [0-9]{2}\.[0-9]{2}\.[0-9]{2}\.png$ ]] || fail "file name: $NAME"
[ "$(size_of "$SHOT")" = "1920 1080" ] || fail "capture is $(size_of "$SHOT")"
pass "full-screen capture saved as $NAME, 1920x1080"

THUMB=$DATA/thumbs/$NAME
wait_until 10 test -f "$THUMB" || fail "no thumbnail"
[ "$(size_of "$THUMB")" = "560 315" ] || fail "thumbnail is $(size_of "$THUMB")"
pass "thumbnail 560x315 under the capture's name"

ROW=$(sqlite3 "$DATA/morvane.db" "SELECT type, path, thumb_path, width, height, created_at FROM captures;")
IFS='|' read -r type path thumb width height created <<<"$ROW"
[ "$type" = fullscreen ] && [ "$path" = "$SHOT" ] && [ "$thumb" = "$THUMB" ] && [ "$width" = 1920 ] &&
  [ "$height" = 1080 ] || fail "history row: $ROW"
[[ "$created" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{3}|\.[0-9]{6}|\.[0-9]{9})?[+-][0-9]{2}:[0-9]{2}$ ]] ||
  fail "created_at: $created"
pass "history row: fullscreen, paths, size, $created"

wait_until 10 visible_named '^Morvane QAO$' || fail "the quick-access overlay did not open"
pass "quick-access overlay shown"

xclip -selection clipboard -t image/png -o >"$T/clip.png" 2>/dev/null || fail "the clipboard holds no image"
[ "$(size_of "$T/clip.png")" = "1920 1080" ] || fail "clipboard image is $(size_of "$T/clip.png")"
pass "clipboard holds the 1920x1080 image"

# ---- two captures in a row: two files and two rows, nothing overwritten
xdotool key ctrl+Print
sleep 0.3
xdotool key ctrl+Print
wait_until 20 shots_at_least 3 || fail "the next two captures did not both appear ($(count_shots) files)"
# Each row goes in after its file is complete: wait for the third.
wait_until 10 rows_of_own_files 3 ||
  fail "rows do not have files of their own: $(sqlite3 "$DATA/morvane.db" "SELECT path FROM captures;")"
pass "three captures, three files, three rows"

# ---- the area hotkey opens the overlay over the monitor
xdotool key shift+F9
wait_until 20 visible_named '^Morvane Capture$' || fail "the capture overlay did not open"
OVERLAY=""
for _ in $(seq 1 50); do
  OVERLAY=$(first_visible_named '^Morvane Capture$')
  [ -n "$OVERLAY" ] && break
  sleep 0.1
done
[ -n "$OVERLAY" ] || fail "the capture overlay is not listed"
geometry=$(xwininfo -id "$OVERLAY") || fail "the overlay window went away"
grep -q "Width: 1920" <<<"$geometry" && grep -q "Height: 1080" <<<"$geometry" || fail "overlay geometry: $geometry"
pass "area hotkey opens the overlay over the monitor"

stop_app
pass "SIGTERM exits 0"
