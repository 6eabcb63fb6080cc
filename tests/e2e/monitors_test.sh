#!/usr/bin/env bash
# Monitors that come and go while the app runs, on Xorg with the dummy driver (RandR outputs DUMMY0..15;
# root only): a second monitor added, the first one's mode changed, the second one taken away. After each
# change the next capture shows one overlay per monitor covering it exactly, and a drag saves exactly the
# painted pixels under it on either monitor; a GIF recording on a monitor that goes away stops
# and saves what it has.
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
# The monitors RandR reports, "WxH+X+Y" sorted.
monitors() { xrandr --listmonitors | awk 'NR > 1 { split($3, a, "[/x+]"); print a[1] "x" a[3] "+" a[5] "+" a[6] }' | sort; }

# The toolbar's top padding, centred 70 px above the bottom of the monitor $1 ("WxH+X+Y"): one flat grey.
toolbar_drawn_on() {
  local w h x y stats
  IFS='x+' read -r w h x y <<<"$1"
  stats=$(import -window root -crop "20x3+$((x + w / 2 - 10))+$((y + h - 28 - 42 + 1))" +repage \
    -format '%[fx:mean] %[fx:standard_deviation]' info: 2>/dev/null) || return 1
  awk -v s="$stats" 'BEGIN { split(s, v, " "); exit !(v[1] > 0.06 && v[2] < 0.05) }'
}

# Opens the overlays with the area hotkey and waits until one per monitor covers it and draws its toolbar.
open_overlays() {
  local want m
  want="$(monitors | tr '\n' ' ')"
  xdotool key shift+F9
  wait_until 30 visible_overlays_are "$want" || fail "the overlays are '$(visible_overlays | tr '\n' ' ')', not one on each of $want"
  for m in $(monitors); do wait_until 90 toolbar_drawn_on "$m" || fail "the overlay on $m never drew its toolbar"; done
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
open_overlays
drag_and_check 2100 300 2460 520
pass "a monitor added: an overlay on each monitor, and a drag on the new one saves the painted pixels"

# ---- the first monitor's mode changed: the second moves right of it, an area below it covers no monitor
change_layout --output DUMMY0 --mode 2048x1536 --output DUMMY1 --right-of DUMMY0
open_overlays
drag_and_check 1800 1300 2040 1530
open_overlays
drag_and_check 2100 40 2300 200
pass "a mode changed to 2048x1536: the overlays follow, drags on both monitors save the painted pixels"

# ---- a GIF on the second monitor, which then goes away: the recording stops and is saved
"$HELPERS/e2e_sni_watcher" "$T/items" >"$T/watcher.log" 2>&1 &
PIDS+=("$!")
wait_until 10 grep -q ready "$T/watcher.log" || fail "the test watcher did not start"
# The running app registers its tray item once a watcher appears.
wait_until 30 test -s "$T/items" || fail "the tray item did not register with the watcher"
ITEM=$(tail -n 1 "$T/items")
menu_layout() { layout=$(gdbus call --session --dest "$ITEM" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' 2>&1); }
wait_until 20 menu_layout || fail "the tray item has no menu: $layout"
gif_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Record GIF'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(') || true
[ -n "$gif_id" ] || fail "no Record GIF item in the menu: $layout"
gdbus call --session --dest "$ITEM" --object-path /MenuBar --method com.canonical.dbusmenu.Event "$gif_id" clicked '<0>' 0 >/dev/null
want="$(monitors | tr '\n' ' ')"
wait_until 30 visible_overlays_are "$want" || fail "Record GIF did not open an overlay on each monitor: '$(visible_overlays | tr '\n' ' ')'"
wait_until 90 toolbar_drawn_on 1920x1080+2048+0 || fail "the overlay on the second monitor never drew its toolbar"
xdotool mousemove 2200 200
sleep 0.2
xdotool mousedown 1 mousemove 2300 300 mousemove 2400 400
sleep 0.2
xdotool mouseup 1
sleep 1
xdotool key Return
wait_until 30 visible_named '^Morvane Recording Controls$' || fail "Enter did not start the GIF recording"
sleep 1
xrandr --output DUMMY1 --off || fail "xrandr could not turn DUMMY1 off"
wait_until 60 files_at_least 'Recording *.gif' 1 || fail "the GIF whose monitor went away was not saved"
GIF=$(newest 'Recording *.gif')
[ "$(identify -format '%w %h\n' "$GIF" | head -n 1)" = "200 200" ] || fail "the GIF is $(identify -format '%wx%h\n' "$GIF" | head -n 1)"
wait_until 20 hidden_named '^Morvane Recording Controls$' || fail "the recording's toolbar stayed after it stopped"
pass "a GIF on a monitor that goes away stops and is saved: $(identify "$GIF" | wc -l) frames of 200x200"

# ---- back to one monitor: its overlay alone, exact
paint_noise 9
open_overlays
drag_and_check 1000 900 1400 1200
pass "a monitor removed: its overlay is gone, a drag on the one left saves the painted pixels"

stop_app
pass "SIGTERM exits 0"
