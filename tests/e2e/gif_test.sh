#!/usr/bin/env bash
# The GIF road in the real app, from both of its doors: the tray's "Record GIF" opens the overlay in GIF
# mode, and the area hotkey's overlay is switched with its "GIF" mode button. A drag opens the GIF panel,
# Enter (first road) or the panel's "Record" (second) starts the recording with its red border and
# toolbar, the toolbar's Stop ends it, and the GIF lands in the captures folder with a history row of
# type gif and the quick-access overlay.
# Usage: gif_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
HELPERS=$(readlink -f "$2")
source "$(dirname "$0")/lib.sh"
e2e_setup gif "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 60000, "autoCopy": false, "shortcuts": {"area": "Shift+F9"}'

count_gifs() { find "$SHOTS" -maxdepth 1 -name 'Recording *.gif' 2>/dev/null | wc -l; }
gifs_at_least() { [ "$(count_gifs)" -ge "$1" ]; }

# Random noise on the root window: whatever the pages draw (flat bars, solid buttons) stands out from it.
paint_noise 11

# "r g b" (0..255) of every pixel of the rectangle WxH+X+Y, one pixel a line as "x y r g b".
pixels_of() {
  import -window root -crop "$1" +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[ ,:()]+' '!/^#/ { print $1, $2, $3, $4, $5 }'
}
# A dark, nearly neutral pixel: the background of the overlay's bars (dimmed noise is rarely all dark).
bar_background() { awk -v s="$1" 'BEGIN { split(s, v, " "); m = v[1]; for (i in v) if (v[i] > m) m = v[i]; exit !(m < 70) }'; }

# The overlay's toolbar sits 28 px above the bottom edge, centred, 44 px high: 6 px padding around 32 px
# buttons. It is drawn once the page has its frozen screen and takes the pointer: its top padding is then
# one flat dark grey (the overlay is black until then, or the noise shows through).
TOOLBAR_TOP=$((SCREEN_H - 28 - 44))
BUTTON_ROW=$((TOOLBAR_TOP + 6 + 16))
toolbar_drawn() { flat_grey_at "20x3+$((SCREEN_W / 2 - 10))+$((TOOLBAR_TOP + 2))"; }
toolbar_drawn && fail "the painted screen already looks like the toolbar"

# The toolbar's buttons as "start end" columns, left to right: the columns of the button band that hold
# anything but the bar's dark background (icons, labels, the active button's accent), merged across gaps
# narrower than the 24 px between two buttons' labels (14 px next to the active one).
toolbar_buttons() {
  local band
  band=$(pixels_of "${SCREEN_W}x24+0+$((TOOLBAR_TOP + 10))") || return 1
  # The bar's extent: the run through the middle of its top padding of the colour found in the middle
  # (the dimmed noise beside the bar seldom matches it closely).
  local extent
  extent=$(pixels_of "${SCREEN_W}x1+0+$((TOOLBAR_TOP + 3))" | awk -v mid=$((SCREEN_W / 2)) '
    { r[$1] = $3; g[$1] = $4; b[$1] = $5 }
    function bar(x) { return x in r && (r[x] - r[mid]) ^ 2 <= 36 && (g[x] - g[mid]) ^ 2 <= 36 && (b[x] - b[mid]) ^ 2 <= 36 }
    END { l = mid; while (bar(l - 1)) l--; x = mid; while (bar(x + 1)) x++; print l, x }')
  awk -v extent="$extent" '
    BEGIN { split(extent, e, " ") }
    { m = $3; if ($4 > m) m = $4; if ($5 > m) m = $5; if (m > 90 && $1 > e[1] + 3 && $1 < e[2] - 3) ink[$1] = 1 }
    END {
      start = -1
      for (x = e[1]; x <= e[2]; x++) {
        if (!ink[x]) continue
        if (start >= 0 && x - last >= 12) { print start, last; start = -1 }
        if (start < 0) start = x
        last = x
      }
      if (start >= 0) print start, last
    }' <<<"$band"
}
# Whether the toolbar's button number $1 (1 = Area) carries the accent: read 3 px below the button's top,
# above its icon and label.
button_active() {
  local start end
  read -r start end < <(toolbar_buttons | sed -n "${1}p") || return 1
  [ -n "$start" ] || return 1
  ! bar_background "$(pixel $(((start + end) / 2)) $((TOOLBAR_TOP + 6 + 3)))"
}

# The GIF panel: 12 px below the selection, 44 px high, centred on it. Its "Record" is the one solid red
# button there, 28 px high: read 10 px from the bar's top, above the label, it is one run of red. Prints
# that run's middle column.
record_button_x() {
  local top=$1 centre=$2
  pixels_of "600x1+$((centre - 300))+$((top + 10))" | awk -v left=$((centre - 300)) '
    { red = $3 > 200 && $4 < 110 && $5 < 110 }
    red && run == 0 { start = $1 }
    red { run++; if (run > best) { best = run; from = start; to = $1 } }
    !red { run = 0 }
    END { if (best < 20) exit 1; print left + int((from + to) / 2) }'
}
panel_drawn() {
  local top=$1 centre=$2 stats
  stats=$(import -window root -crop "20x3+$((centre - 10))+$((top + 1))" +repage -format '%[fx:mean] %[fx:standard_deviation]' info: 2>/dev/null) || return 1
  awk -v s="$stats" 'BEGIN { split(s, v, " "); exit !(v[1] > 0.06 && v[2] < 0.05) }' && RECORD_X=$(record_button_x "$top" "$centre")
}

# Drags from ($1, $2) to ($3, $4) on the overlay; its panel opens under the selection on the release.
drag() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool mousedown 1 mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2)) mousemove "$3" "$4"
  sleep 0.2
  xdotool mouseup 1
}

# Waits for the recording's toolbar and border, stops the recording after $1 s with the toolbar's Stop,
# and checks the file (the n-th, $2), its history row, and the quick-access overlay.
stop_and_check() {
  local seconds=$1 n=$2 width=$3 height=$4
  wait_window TOOLBAR 30 '^Morvane Recording Controls$' || fail "Record did not open the recording toolbar"
  wait_until 10 hidden_named '^Morvane Capture$' || fail "the overlay stayed on screen while recording"
  visible_named '^Morvane Recording$' || fail "no recording border"
  # Stop ends 10 px before the 28 px cancel button, which ends 14 px before the right edge; its right
  # padding is solid red once the page has drawn it (a click before that would be lost).
  local stop_x=$((WX + WW - 14 - 28 - 10 - 5)) stop_y=$((WY + WH / 2))
  stop_drawn() { awk -v s="$(pixel "$stop_x" "$stop_y")" 'BEGIN { split(s, v, " "); exit !(v[1] > 200 && v[2] < 110 && v[3] < 110) }'; }
  wait_until 60 stop_drawn || fail "the toolbar never drew its Stop button (at $stop_x,$stop_y: $(pixel "$stop_x" "$stop_y"))"
  local started
  started=$(date +%s)
  # How long the recording runs; the GIF must then show that much time.
  sleep "$seconds"
  xdotool mousemove "$stop_x" "$stop_y" click 1
  wait_until 30 gifs_at_least "$n" || fail "no new GIF in the captures folder after Stop ($(count_gifs) there)"
  # A lost click would leave the recording to end itself after a minute.
  [ $(($(date +%s) - started)) -lt 40 ] || fail "the GIF came only $(($(date +%s) - started)) s after Stop was drawn"
  wait_until 10 hidden_named '^Morvane Recording Controls$' || fail "the toolbar stayed after the recording ended"
  hidden_named '^Morvane Recording$' || fail "the border stayed after the recording ended"

  GIF=$(find "$SHOTS" -maxdepth 1 -name 'Recording *.gif' -newer "$T/mark" | head -n 1)
  [ -n "$GIF" ] || fail "the new GIF is not newer than the start of its recording"
  [ "$(head -c 6 "$GIF")" = GIF89a ] || fail "not a GIF89a file: $(head -c 6 "$GIF" | od -c | head -n 1)"
  FRAMES=$(identify "$GIF" | wc -l)
  local size centiseconds
  size=$(identify -format '%w %h\n' "$GIF" | head -n 1)
  [ "$size" = "$width $height" ] || fail "the GIF is $size, not $width $height"
  centiseconds=$(identify -format '%T\n' "$GIF" | awk '{ s += $1 } END { print s }')
  # Frames cover the time from the first grab to the stop: at least the time waited before Stop.
  [ "$FRAMES" -ge 3 ] && [ "$centiseconds" -ge $((seconds * 100 - 10)) ] ||
    fail "$FRAMES frames showing $centiseconds cs after a $seconds s recording"
  local row
  row=$(sqlite3 "$DATA/morvane.db" "SELECT type, width, height FROM captures WHERE path = '${GIF//\'/\'\'}';")
  [ "$row" = "gif|$width|$height" ] || fail "history row of $GIF: '$row'"
  [ -f "$DATA/thumbs/$(basename "$GIF")" ] || fail "no thumbnail for $(basename "$GIF")"
  wait_qao_card
}

start_app_with_tray "$HELPERS"
# The menu's object is exported once its server has the bus, which may come after the item registered.
wait_until 20 menu_layout || fail "the tray item has no menu: $layout"
gif_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Record GIF'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(') || true
[ -n "$gif_id" ] || fail "no Record GIF item in the menu: $layout"

# ---- first road: the tray item opens the overlay in GIF mode; a drag, Enter, then Stop
touch "$T/mark"
item_call --object-path /MenuBar --method com.canonical.dbusmenu.Event "$gif_id" clicked '<0>' 0 >/dev/null
wait_until 20 visible_named '^Morvane Capture$' || fail "Record GIF did not open the capture overlay"
wait_until 90 toolbar_drawn || fail "the overlay never drew its toolbar"
button_active 5 || fail "the tray's overlay is not in GIF mode: buttons $(toolbar_buttons | tr '\n' ' ')"
# A drag from (200, 150) to (520, 390): 320 x 240, the panel's top 12 px below it, centred at x 360.
drag 200 150 520 390
wait_until 60 panel_drawn 402 360 || fail "the GIF panel did not open under the selection ($(pixel 360 404))"
xdotool key Return
stop_and_check 2 1 320 240
pass "tray Record GIF, a drag, Enter and Stop: a $FRAMES-frame 320x240 GIF, a gif history row, the quick-access overlay"

# ---- second road: the area hotkey's overlay, its GIF mode button, a drag, the panel's Record, then Stop
touch "$T/mark"
xdotool key shift+F9
wait_until 20 visible_named '^Morvane Capture$' || fail "the area hotkey did not open the capture overlay"
wait_until 90 toolbar_drawn || fail "the overlay never drew its toolbar"
wait_until 10 hidden_named '^Morvane QAO$' || fail "the quick-access overlay stayed over the new capture"
button_active 1 || fail "the area overlay does not show Area as its mode: buttons $(toolbar_buttons | tr '\n' ' ')"
BUTTONS=$(toolbar_buttons)
[ "$(wc -l <<<"$BUTTONS")" -ge 8 ] || fail "the toolbar shows $(wc -l <<<"$BUTTONS") buttons: $BUTTONS"
read -r GIF_START GIF_END < <(sed -n 5p <<<"$BUTTONS")
xdotool mousemove $(((GIF_START + GIF_END) / 2)) "$BUTTON_ROW" click 1
wait_until 30 button_active 5 || fail "the GIF button did not switch the overlay to GIF mode: buttons $(toolbar_buttons | tr '\n' ' ')"
button_active 1 && fail "Area is still marked as the mode"
# A drag from (600, 300) to (1000, 600): 400 x 300, the panel's top at 612, centred at x 800.
drag 600 300 1000 600
wait_until 60 panel_drawn 612 800 || fail "the GIF panel did not open under the selection ($(pixel 800 614))"
xdotool mousemove "$RECORD_X" $((612 + 22)) click 1
stop_and_check 2 2 400 300
pass "area overlay, GIF mode, a drag, Record and Stop: a $FRAMES-frame 400x300 GIF, a gif history row, the quick-access overlay"

[ "$(sqlite3 "$DATA/morvane.db" "SELECT COUNT(*) FROM captures WHERE type = 'gif';")" = 2 ] || fail "not two gif rows"
stop_app
pass "SIGTERM exits 0"
