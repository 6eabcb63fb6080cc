#!/usr/bin/env bash
# The capture roads beside the area drag on a 3840x2160 screen under HiDPI settings, in device pixels: a
# click in window mode saves that window, repeat last area the same rectangle again, a pin shows its
# capture one image pixel on one device pixel, a GIF of a region is that region's size and pixels, a
# scrolling capture's border frames its region and it saves those pixels, and the OCR window reads text
# painted only under the device rectangle.
# Two settings only: GTK's window scale 2 from an XSETTINGS manager (with Xft.dpi 192), and the fractional
# 1.5 from Xft.dpi 144 alone. GDK_SCALE=2 and Xft.dpi 192 alone end in the same scale factor handed to the
# pages and the window factory as these do (hidpi_test.sh covers how each is read), so they would drive the
# same code again.
# Usage: hidpi_roads_test.sh <path of the morvane binary> <folder of the test helpers>
set -euo pipefail
export TEST_ENV_SCREEN=3840x2160x24
HELPERS=$(readlink -f "$2")
source "$(dirname "$0")/lib.sh"
e2e_setup hidpi-roads "$1"
source "$(dirname "$0")/hidpi_lib.sh"
: >"$T/items"
start_watcher "$HELPERS"

# "WxH+X+Y" of window $1 with its window manager's frame: the rectangle a window capture saves.
framed_rect() {
  local x y w h l r t b
  read -r x y w h < <(window_geometry "$1")
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | grep -oE '[0-9]+, [0-9]+, [0-9]+, [0-9]+' | tr -d ,) ||
    { l=0 r=0 t=0 b=0; }
  echo "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))"
}

run_roads() {
  NAME=$1 S=$2
  set_desktop "$NAME" "$3" "$4"
  rm -rf "$DATA" "$SHOTS"
  mkdir -p "$DATA"
  write_settings "$SHOTS" '"qaoDuration": 60000, "autoCopy": false, "shortcuts": {"area": "Shift+F9", "repeatArea": "Shift+F11", "window": "Shift+F12", "scroll": "Shift+F8", "ocr": "Shift+F7"}, "ocrLanguages": ["eng"]'
  paint_noise 11
  start_app_for_case

  # ---- an area, kept as the last one (corners on multiples of 6: whole CSS pixels at 2 and 1.5)
  xdotool key shift+F9
  wait_overlay_drawn "the area hotkey"
  drag 600 600 1200 1002
  wait_until 30 shots_at_least 1 || fail "$NAME: no capture file appeared after the drag"
  local area
  area=$(newest_shot)
  same_as_painted "$area" 600x402+600+600 || fail "$NAME: the drag saved another picture"

  # ---- pinned from the card: the pin window is the image's size in device pixels, and its middle shows
  # the image's middle pixel for pixel (stretched or shifted by one pixel it would not)
  wait_qao_card_scaled "$S" || fail "$NAME: the quick-access card"
  local qx=$WX qy=$WY
  qao_more_item 2 "$S"
  local pin
  wait_window pin 30 '^Morvane Pin$' || fail "$NAME: no pin window opened"
  [ "$WW $WH" = "600 402" ] || fail "$NAME: the pin of a 600x402 capture is ${WW}x$WH device pixels"
  xdotool mousemove 5 5
  local px=$WX py=$WY
  pin_shows_image() {
    import -window root -crop "300x200+$((px + 150))+$((py + 100))" +repage "PNG24:$T/pin.png" 2>/dev/null &&
      same_as_painted "$T/pin.png" 300x200+150+100 "$area" 2>/dev/null
  }
  wait_until 60 pin_shows_image || { same_as_painted "$T/pin.png" 300x200+150+100 "$area" || true; fail "$NAME: the pin does not show its capture one to one"; }
  pass "$NAME: a pin of a 600x402 capture is 600x402 device pixels and shows it one to one"
  click_item "Close All Pins"
  wait_until 20 hidden_named '^Morvane Pin$' || fail "$NAME: Close All Pins left the pin"

  # ---- repeat last area: the same device rectangle of the screen as it is now
  paint_noise 12
  xdotool key shift+F11
  wait_until 30 shots_at_least 2 || fail "$NAME: repeat last area saved nothing"
  same_as_painted "$(newest_shot)" 600x402+600+600 || fail "$NAME: repeat last area saved another rectangle"
  pass "$NAME: repeat last area saves the same 600x402 device pixels at (600, 600) again"

  # ---- window mode: a click on a window saves that window, frame included, at odd device coordinates
  convert -size 501x301 xc:gray -seed 5 +noise Random -alpha off "PNG24:$T/probe.png"
  display -title hidpi-probe -geometry +901+703 "$T/probe.png" &
  PIDS+=("$!")
  local probe_pid=$! probe
  wait_window probe 30 '^hidpi-probe' || fail "$NAME: the probe window did not show"
  local rect
  rect=$(framed_rect "$probe")
  xdotool mousemove 5 5
  wait_until 10 screen_settled "$rect" || true
  import -window root +repage "PNG24:$T/before-window.png"
  xdotool key shift+F12
  wait_overlay_drawn "the window hotkey"
  local cx cy
  read -r cx cy < <(awk -v r="$rect" 'BEGIN { split(r, a, /[x+]/); printf "%d %d\n", a[3] + a[1] / 2, a[4] + a[2] / 2 }')
  xdotool mousemove "$cx" "$cy"
  wait_until 10 pointer_at "$cx" "$cy" || fail "$NAME: the pointer did not reach the probe window"
  sleep 0.3
  xdotool click 1
  wait_until 30 shots_at_least 3 || fail "$NAME: a click in window mode saved nothing"
  same_as_painted "$(newest_shot)" "$rect" "$T/before-window.png" || fail "$NAME: window mode saved another picture than the window at $rect"
  pass "$NAME: a click in window mode saves the window's $rect device pixels"
  kill "$probe_pid" 2>/dev/null || true

  # ---- a GIF of a region: the region's device size, its first frame the painted pixels (a screen of
  # few colours, which a GIF's palette keeps exactly, in tiles of 13x11 that a shift of one pixel breaks)
  convert -size 13x11 xc:gray -seed 7 +noise Random -alpha off -colors 8 "PNG24:$T/tile.png"
  read_screen_size
  convert -size "${SCREEN_W}x$SCREEN_H" "tile:$T/tile.png" "PNG24:$T/painted.png"
  display -window root "$T/painted.png" || true
  touch "$T/mark"
  click_item "Record GIF"
  wait_overlay_drawn "Record GIF"
  drag 1200 600 1806 1002
  # The pointer, which a GIF shows, out of the region.
  xdotool mousemove 5 5
  enter_leaves_overlay() {
    xdotool key Return
    wait_until 5 hidden_named '^Morvane Capture$'
  }
  wait_until 60 enter_leaves_overlay || fail "$NAME: Enter did not start the GIF"
  wait_until 30 visible_named '^Morvane Recording Controls$' || fail "$NAME: the GIF's controls did not show"
  sleep 1
  click_item "Stop recording"
  wait_until 60 gifs_at_least 1 || fail "$NAME: Stop recording saved no GIF"
  local gif
  gif=$(find "$SHOTS" -maxdepth 1 -name 'Recording *.gif' | head -n 1)
  wait_until 10 test -s "$gif" || true
  [ "$(identify -format '%w %h\n' "$gif" | head -n 1)" = "606 402" ] || fail "$NAME: the GIF is $(identify -format '%wx%h\n' "$gif" | head -n 1), not 606x402"
  convert "$gif[0]" -alpha off "PNG24:$T/frame.png"
  same_as_painted "$T/frame.png" 606x402+1200+600 "$T/painted.png" 3 || {
    # The first pixels that differ, with their colours.
    convert "$T/frame.png" "$T/expected.png" -compose difference -composite -threshold 3% txt:- |
      grep -v '^#' | grep -v '#000000' | head -n 5 >&2 || true
    fail "$NAME: the GIF's first frame is not the region"
  }
  pass "$NAME: a GIF of the 606x402 region at (1200, 600) is that size and shows those pixels"

  # ---- a video of a region: the region's device size, its first frame the painted pixels within the
  # encoder's loss (blocks of 6x6 greys, which a shift of one pixel or a scaled crop would break far beyond
  # it: the same frame against the rectangle one pixel off is checked to be that far)
  convert -size 640x360 xc:gray -seed 9 +noise Random -colorspace gray -filter point -resize 600% "PNG24:$T/blocks.png"
  display -window root "$T/blocks.png" || true
  click_item "Record Video"
  wait_overlay_drawn "Record Video"
  drag 1200 600 1806 1002
  xdotool mousemove 5 5
  wait_until 60 enter_leaves_overlay || fail "$NAME: Enter did not start the video"
  wait_until 30 recorded_a_second || fail "$NAME: the video never got going: $(find "$TMPDIR" -ls 2>/dev/null)"
  click_item "Stop recording"
  videos() { find "$SHOTS" -maxdepth 1 -name 'Recording *.mkv' 2>/dev/null; }
  has_video() { [ -n "$(videos)" ]; }
  wait_until 60 has_video || fail "$NAME: Stop recording saved no video"
  local video size
  video=$(videos | head -n 1)
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$video")
  [ "$size" = "606,402" ] || fail "$NAME: the video is ${size/,/x}, not 606x402"
  ffmpeg -v error -i "$video" -frames:v 1 -y "$T/vframe.png"
  psnr_against() {
    convert "$T/blocks.png" -crop "$1" +repage "PNG24:$T/expected.png"
    { compare -metric PSNR "$T/vframe.png" "$T/expected.png" null: 2>&1 || true; } | grep -oE '^([0-9.]+|inf)' || echo 0
  }
  local at off
  at=$(psnr_against 606x402+1200+600) off=$(psnr_against 606x402+1201+601)
  awk -v a="$at" -v o="$off" 'BEGIN { exit !((a == "inf" || a >= 30) && o < 25) }' ||
    fail "$NAME: the video's first frame is not the region: PSNR $at dB against it, $off dB one pixel off"
  pass "$NAME: a video of the 606x402 region at (1200, 600) is that size and shows those pixels ($at dB; $off dB one pixel off)"

  # ---- a scrolling capture's region: its border frames the device rectangle, and confirmed before any
  # scroll it saves that rectangle's pixels
  paint_noise 13
  local n
  n=$(count_shots)
  xdotool key shift+F8
  wait_overlay_drawn "the scroll hotkey"
  drag 1200 1200 1806 1602
  local border
  wait_window border 30 '^Morvane Scrolling Capture$' || fail "$NAME: the scrolling capture showed no border"
  [ "$WX $WY $WW $WH" = "1197 1197 612 408" ] || fail "$NAME: the scroll border is ${WW}x$WH+$WX+$WY, not 612x408+1197+1197"
  wait_until 30 visible_named '^Morvane Scrolling Capture Controls$' || fail "$NAME: no scrolling capture controls"
  xdotool mousemove 5 5 key Return
  wait_until 30 shots_at_least $((n + 1)) || fail "$NAME: Enter saved no scrolling capture"
  same_as_painted "$(newest_shot)" 606x402+1200+1200 || fail "$NAME: the scrolling capture saved another rectangle"
  pass "$NAME: a scrolling capture's border frames the 606x402 region at (1200, 1200) and it saves those pixels"

  # ---- the OCR crop: a line of text where the device rectangle lies and only noise where the same
  # numbers taken as CSS pixels would (half or two thirds as far), so its words come back only from the
  # device pixels
  paint_noise 7 -fill '#f4f4f4' -draw 'rectangle 1800,1200 3400,1380' \
    -font DejaVu-Sans -pointsize 60 -fill '#202020' -annotate +1850+1315 'Seven quiet zebras jumped the fence'
  xdotool key shift+F7
  wait_overlay_drawn "the OCR hotkey"
  drag 1824 1224 3372 1356
  local ocr
  wait_window ocr 30 '^Morvane — Text Recognition$' || fail "$NAME: the OCR window did not open"
  # "Copy text", at the footer's right end inside the page's 16 px padding, is enabled once the text is in.
  local copy_x=$((WX + WW - $(dev 46))) copy_y=$((WY + WH - $(dev 30))) clip=""
  recognised() {
    xdotool mousemove "$copy_x" "$copy_y" click 1
    sleep 0.25
    clip=$(xclip -selection clipboard -t UTF8_STRING -o 2>/dev/null || true)
    [[ "$clip" == *zebras* ]]
  }
  wait_until 120 recognised || fail "$NAME: the OCR window never gave the text (clipboard: '$clip')"
  local word
  for word in Seven quiet jumped fence; do [[ "$clip" == *"$word"* ]] || fail "$NAME: '$word' missing in '$clip'"; done
  pass "$NAME: the OCR crop is the device rectangle: '$clip'"
  wmctrl -c 'Morvane — Text Recognition' || true

  stop_app
  stop_xsettingsd
}

paint_noise 11
[ "$SCREEN_W" = 3840 ] && [ "$SCREEN_H" = 2160 ] || fail "the screen is ${SCREEN_W}x$SCREEN_H"
CASES=("scale 2 with Xft.dpi 192|2|192|2" "Xft.dpi 144|1.5|144|-")
for c in "${CASES[@]}"; do
  IFS='|' read -r name s dpi xs <<<"$c"
  [ -z "${HIDPI_ONLY:-}" ] || [ "$HIDPI_ONLY" = "$name" ] || continue
  run_roads "$name" "$s" "$dpi" "$xs"
  RAN=$((${RAN:-0} + 1))
done
[ "${RAN:-0}" -gt 0 ] || fail "no case is named '${HIDPI_ONLY:-}'"
