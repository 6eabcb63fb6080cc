#!/usr/bin/env bash
# Monitors that come and go while the app runs, on Xorg with the dummy driver (RandR outputs DUMMY0..15;
# root only): a second monitor added, the first one's mode changed, the second one taken away. After each
# change the overlays for the next capture are made ahead, it shows one overlay per monitor covering it
# exactly, and a drag saves exactly the painted pixels under it on either monitor; a GIF or video
# recording on a monitor that goes away stops and saves what it has, also when its region still lies on
# the screen.
# Usage: monitors_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
if [ "$(id -u)" -ne 0 ] || ! [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]; then
  echo "Xorg's dummy driver needs root and xserver-xorg-video-dummy"
  exit 1
fi
HELPERS=$(readlink -f "$2")
export TEST_ENV_XORG=1
source "$(dirname "$0")/lib.sh"
e2e_setup monitors "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 60000, "autoCopy": false, "shortcuts": {"area": "Shift+F9"}'

count_files() { { find "$SHOTS" -maxdepth 1 -name "$1" 2>/dev/null || true; } | wc -l; }
files_at_least() { [ "$(count_files "$1")" -ge "$2" ]; }
newest() { find "$SHOTS" -maxdepth 1 -name "$1" -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-; }

# Mapped overlays as "WxH+X+Y", sorted.
visible_overlays() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Morvane Capture$' 2>/dev/null | on_screen); do
    read -r x y w h < <(window_geometry "$id") && echo "${w}x$h+$x+$y"
  done | sort
}
visible_overlays_are() { [ "$(visible_overlays | tr '\n' ' ')" = "$1" ]; }
# Every overlay, mapped or not, as "id WxH", sorted by size: those made ahead wait unmapped (or drawn off
# the screen) for the next capture.
overlays_made() {
  local id
  for id in $(xdotool search --name '^Morvane Capture$' 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '/Width:/ {w = $2} /Height:/ {h = $2} END { if (w) print id, w "x" h }'
  done | sort -k2
}
# The overlays made ahead fit the monitors: one of each monitor's size. Sets MADE to their ids.
made_for_monitors() {
  local made
  made=$(overlays_made)
  [ "$(cut -d' ' -f2 <<<"$made" | tr '\n' ' ')" = "$(monitors | cut -d+ -f1 | sort | tr '\n' ' ')" ] || return 1
  MADE=$(cut -d' ' -f1 <<<"$made" | sort | tr '\n' ' ')
}
# After a change of the layout the app makes the overlays ahead for it, and the next capture shows those.
expect_made_ahead() {
  wait_until 60 made_for_monitors || fail "no overlays made ahead for the monitors $(monitors | tr '\n' ' '): $(overlays_made | tr '\n' ',')"
  EXPECT_IDS=$MADE
}
visible_overlay_ids() { xdotool search --onlyvisible --name '^Morvane Capture$' 2>/dev/null | on_screen | sort | tr '\n' ' '; }
# The monitors RandR reports, "WxH+X+Y" sorted.
monitors() { xrandr --listmonitors | awk 'NR > 1 { split($3, a, "[/x+]"); print a[1] "x" a[3] "+" a[5] "+" a[6] }' | sort; }

# The toolbar's top padding, centred 70 px above the bottom of the monitor $1 ("WxH+X+Y"): one flat grey.
toolbar_drawn_on() {
  local w h x y
  IFS='x+' read -r w h x y <<<"$1"
  flat_grey_at "20x3+$((x + w / 2 - 10))+$((y + h - 28 - 42 + 1))"
}

# Opens the overlays with the area hotkey and waits until one per monitor covers it and draws its toolbar.
open_overlays() {
  local want m
  want="$(monitors | tr '\n' ' ')"
  xdotool key shift+F9
  wait_until 30 visible_overlays_are "$want" || fail "the overlays are '$(visible_overlays | tr '\n' ' ')', not one on each of $want"
  for m in $(monitors); do wait_until 90 toolbar_drawn_on "$m" || fail "the overlay on $m never drew its toolbar"; done
  if [ -n "${EXPECT_IDS:-}" ]; then
    [ "$(visible_overlay_ids)" = "$EXPECT_IDS" ] || fail "the capture showed the overlays $(visible_overlay_ids), not those made ahead ($EXPECT_IDS)"
    EXPECT_IDS=""
  fi
}

# Drags from ($1, $2) to ($3, $4) and checks that the new capture is exactly the painted pixels there.
drag_and_check() {
  local before=$(count_files 'Screenshot *.png') w=$(($3 - $1)) h=$(($4 - $2))
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool mousedown 1 mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2)) mousemove "$3" "$4"
  sleep 0.2
  xdotool mouseup 1
  wait_until 30 files_at_least 'Screenshot *.png' $((before + 1)) || fail "no capture after the drag from ($1, $2) to ($3, $4)"
  wait_until 20 visible_overlays_are "" || fail "the overlays stayed on screen"
  sleep 0.3
  convert "$T/painted.png" -crop "${w}x$h+$1+$2" +repage "PNG24:$T/expected.png"
  local shot diff
  shot=$(newest 'Screenshot *.png')
  diff=$(compare -metric AE "$shot" "$T/expected.png" null: 2>&1) || true
  [ "$diff" = 0 ] || fail "the drag from ($1, $2) to ($3, $4) saved $(identify -format '%wx%h' "$shot"), differing from the painted ${w}x$h+$1+$2 in $diff pixels"
}

# xrandr's change, then the screen painted anew (the root grew or shrank).
change_layout() {
  xrandr "$@" || fail "xrandr $* failed"
  paint_noise $((RANDOM))
}

paint_noise 5
start_app --hidden
wait_app_ready

# ---- one monitor, as started
open_overlays
drag_and_check 300 200 500 350
pass "one monitor: the overlay covers it, a drag saves the painted pixels"

# ---- a second monitor plugged in at the right
xrandr --addmode DUMMY1 1920x1080
change_layout --output DUMMY1 --mode 1920x1080 --right-of DUMMY0
expect_made_ahead
open_overlays
drag_and_check 2100 300 2460 520
pass "a monitor added: an overlay on each monitor, and a drag on the new one saves the painted pixels"

# ---- the first monitor's mode changed: the second moves right of it, an area below it covers no monitor
change_layout --output DUMMY0 --mode 2048x1536 --output DUMMY1 --right-of DUMMY0
expect_made_ahead
open_overlays
drag_and_check 1800 1300 2040 1530
open_overlays
drag_and_check 2100 40 2300 200
pass "a mode changed to 2048x1536: the overlays follow, drags on both monitors save the painted pixels"

# Starts the recording of the tray item $1 ("Record GIF", "Record Video") over the region from ($2, $3) to
# ($4, $5) on the monitor $6 ("WxH+X+Y").
record_region() {
  local want
  click_item "$1"
  want="$(monitors | tr '\n' ' ')"
  wait_until 30 visible_overlays_are "$want" || fail "$1 did not open an overlay on each monitor: '$(visible_overlays | tr '\n' ' ')'"
  wait_until 90 toolbar_drawn_on "$6" || fail "the overlay on $6 never drew its toolbar"
  xdotool mousemove "$2" "$3"
  sleep 0.2
  xdotool mousedown 1 mousemove $((($2 + $4) / 2)) $((($3 + $5) / 2)) mousemove "$4" "$5"
  sleep 0.2
  xdotool mouseup 1
  wait_until 60 enter_records || fail "Enter did not start the $1 recording"
  # Its temporary file has content once the first frame is in.
  wait_until 30 recording_written || fail "the $1 recording wrote no frame: $(ls -la "$TMPDIR/morvane-$(id -u)" 2>&1)"
}
recording_written() { [ -n "$(find "$TMPDIR/morvane-$(id -u)" -maxdepth 1 -name 'morvane-rec-*' -size +0 2>/dev/null)" ]; }

# ---- a GIF on the second monitor, which then goes away (the screen shrinks): it stops and is saved
start_watcher "$HELPERS"
# The running app registers its tray item once a watcher appears.
wait_until 30 test -s "$T/items" || fail "the tray item did not register with the watcher"
ITEM=$(tail -n 1 "$T/items")
record_region "Record GIF" 2200 200 2400 400 1920x1080+2048+0
xrandr --output DUMMY1 --off || fail "xrandr could not turn DUMMY1 off"
wait_until 60 files_at_least 'Recording *.gif' 1 || fail "the GIF whose monitor went away was not saved"
GIF=$(newest 'Recording *.gif')
[ "$(identify -format '%w %h\n' "$GIF" | head -n 1)" = "200 200" ] || fail "the GIF is $(identify -format '%wx%h\n' "$GIF" | head -n 1)"
wait_until 20 hidden_named '^Morvane Recording Controls$' || fail "the recording's toolbar stayed after it stopped"
pass "a GIF on a monitor that goes away stops and is saved: $(identify "$GIF" | wc -l) frames of 200x200"

# ---- back to one monitor: its overlay alone, exact
paint_noise 9
expect_made_ahead
open_overlays
drag_and_check 1000 900 1400 1200
pass "a monitor removed: its overlay is gone, a drag on the one left saves the painted pixels"

# ---- a video on the left monitor, which then goes away: xrandr moves the other one to the origin, under
# the region, so grabs there still succeed; yet the recording stops and is saved
change_layout --output DUMMY1 --mode 1920x1080 --right-of DUMMY0
expect_made_ahead
record_region "Record Video" 200 200 400 400 2048x1536+0+0
xrandr --output DUMMY0 --off || fail "xrandr could not turn DUMMY0 off"
[ "$(monitors)" = "1920x1080+0+0" ] || fail "with the left monitor off the monitors are $(monitors | tr '\n' ' ')"
video_saved() { [ -n "$(find "$SHOTS" -maxdepth 1 -name 'Recording *' ! -name '*.gif' 2>/dev/null)" ]; }
wait_until 60 video_saved || fail "the video whose monitor went away was not saved"
VIDEO=$(find "$SHOTS" -maxdepth 1 -name 'Recording *' ! -name '*.gif')
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$VIDEO")
[ "$size" = "200,200" ] || fail "the video is $size"
wait_until 20 hidden_named '^Morvane Recording Controls$' || fail "the video's toolbar stayed after it stopped"
pass "a video on a monitor that goes away, another moved under its region, stops and is saved"

# ---- the other monitor alone, moved to the origin: exact
paint_noise 11
expect_made_ahead
open_overlays
drag_and_check 300 300 700 600
pass "the left monitor removed: a drag on the one left, moved, saves the painted pixels"

stop_app
pass "SIGTERM exits 0"
