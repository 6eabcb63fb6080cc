#!/usr/bin/env bash
# The app killed (SIGKILL) at a random moment of a video recording, round after round: each next start
# keeps what the killed run left in the temporary folder aside under names the sweep leaves alone, says
# where in a desktop notification, and records again. The recording starts as a user's does: the tray's
# "Record Video", a drag and Enter.
# Usage: kill_recording_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
HELPERS=$(readlink -f "$2")
source "$(dirname "$0")/lib.sh"
e2e_setup kill_recording "$1"
ROUNDS=${KILL_ROUNDS:-10}
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 60000'
TEMP=$TMPDIR/morvane-$(id -u)

start_watcher "$HELPERS"
"$HELPERS/e2e_notifications" "$T/notifications" >"$T/notifier.log" 2>&1 &
PIDS+=("$!")
wait_until 10 grep -q ready "$T/notifier.log" || fail "the test notification server did not start"
: >"$T/notifications"

# Noise on the root window: the overlay's flat toolbar and the panel's red button stand out from it.
paint_noise 5
PANEL_CROP="496x44+$((360 - 248))+$((351 + 12))"
panel_drawn() { [ "$(red_pixels "$PANEL_CROP")" -gt 400 ] 2>/dev/null; }
# The temporary files of the run with pid $1, and those kept aside from it.
temp_files_of() { find "$TEMP" -maxdepth 1 -name "morvane-rec-$1*" 2>/dev/null; }
no_temp_files_of() { [ -z "$(temp_files_of "$1")" ]; }
# Kept under the data folder, which no reboot empties.
kept_files_of() { find "$DATA/kept-recordings" -maxdepth 1 -name "morvane-kept-$1-*" 2>/dev/null || true; }
# Each start registers a tray item of its own with the watcher, one a line.
items_at_least() { [ "$(cat "$T/items" 2>/dev/null | wc -l)" -ge "$1" ]; }
recording_under_way() { [ -n "$(temp_files_of "$APP")" ]; }

# Starts the app and a video recording through the tray; answers once its temporary files exist.
start_recording() {
  start_app --hidden
  wait_app_started
  wait_until 30 items_at_least "$1" || fail "round $1: the tray item did not register"
  local item layout video_id
  item=$(tail -n 1 "$T/items")
  layout=$(gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
  video_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Record Video'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(') || true
  [ -n "$video_id" ] || fail "round $1: no Record Video item in the menu: $layout"
  gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.Event "$video_id" clicked '<0>' 0 >/dev/null
  wait_until 20 visible_named '^Morvane Capture$' || fail "round $1: Record Video did not open the capture overlay"
  wait_until 60 noise_toolbar_drawn || fail "round $1: the overlay never drew its toolbar"
  drag_small_region "round $1"
  wait_until 30 panel_drawn || fail "round $1: the video panel was never drawn under the selection"
  wait_until 30 enter_records || fail "round $1: Enter did not start the recording"
  wait_until 30 recording_under_way || fail "round $1: the recording left no temporary file: $(ls -la "$TEMP" 2>&1)"
}

# What the start after round $1 must show for the run $2 it followed.
check_kept() {
  local round=$1 pid=$2
  # The start-up keeps the files aside before it sweeps; both run on a start-up thread.
  wait_until 30 no_temp_files_of "$pid" ||
    fail "round $round: the killed run's temporary files are still under their names: $(temp_files_of "$pid")"
  local kept
  kept=$(kept_files_of "$pid")
  if [ -n "$kept" ]; then
    KEPT_ROUNDS=$((KEPT_ROUNDS + 1))
    local first
    first=$(head -n 1 <<<"$kept")
    wait_until 30 grep -qF "$first" "$T/notifications" ||
      fail "round $round: no notification names $first: $(cat "$T/notifications")"
    grep -q "^Recording kept" "$T/notifications" || fail "round $round: the notification's title: $(cat "$T/notifications")"
  fi
}

KEPT_ROUNDS=0
KILLED=()
for ((round = 1; round <= ROUNDS; round++)); do
  start_recording "$round"
  ((round == 1)) || check_kept $((round - 1)) "${KILLED[-1]}"
  # A random moment of the first two seconds.
  sleep "$((RANDOM % 2)).$((RANDOM % 10))"
  kill -KILL "$APP"
  wait "$APP" 2>/dev/null || true
  KILLED+=("$APP")
  APP=""
done
start_app --hidden
wait_app_started
check_kept "$ROUNDS" "${KILLED[-1]}"
[ "$KEPT_ROUNDS" -gt 0 ] || fail "no round left anything to keep: the recording was killed before it wrote"

# Every kept file is still there after all the start-ups' sweeps, and the videos among them play.
for pid in "${KILLED[@]}"; do
  while IFS= read -r file; do
    [ -z "$file" ] && continue
    [ -s "$file" ] || fail "the kept file $file is empty"
    case "$file" in
      *.mkv) ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$file" | grep -q h264 ||
        fail "the kept video $file does not play" ;;
    esac
  done <<<"$(kept_files_of "$pid")"
done
pass "$ROUNDS SIGKILLs during a recording: every next start kept the temporary files aside ($KEPT_ROUNDS rounds had written some) and said where"
stop_app
