#!/usr/bin/env bash
# The annotation editor in the real app: a full-screen capture of a screen painted in four flat quadrants
# is opened with "Annotate" from the quick-access overlay; a rectangle is drawn and the image cropped with
# the real mouse, and "Done" is clicked. The capture file must then hold the cropped image with the
# rectangle's pixels, and its history row and thumbnail must carry the new size.
# Usage: annotate_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup annotate "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 60000, "qaoPosition": "top-left", "autoCopy": false'

RED="255 59 48"
# The rectangle's anti-aliased edge is looked for in the saved file.
PIXEL_TOLERANCE=8
paint_quadrants

size_of() { identify -format '%w %h' "$1"; }
start_app --hidden
wait_app_ready
xdotool mousemove $((SCREEN_W - 40)) $((SCREEN_H - 40))

xdotool key ctrl+Print
wait_qao_card
SHOT=$(find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' | head -n 1)
[ -n "$SHOT" ] || fail "no capture file"
THUMB=$DATA/thumbs/$(basename "$SHOT")
wait_until 10 test -f "$THUMB" || fail "no thumbnail"
# The card's button row (y 231..259 of the 320 x 296 window): "Annotate" is its first button, x 34..103.
xdotool mousemove $((qx + 68)) $((qy + 245)) click 1

editor_shown() { [ -n "$(first_visible_named '^Morvane — Annotate$')" ]; }
wait_window ED 20 '^Morvane — Annotate$' || fail "the annotation editor did not open"
read -r ex ey ew eh <<<"$WX $WY $WW $WH"
pass "the editor opened at $ex,$ey, ${ew}x${eh}"

# The canvas lies below the one-row toolbar (60 px); the capture is fitted with 28 px of margin.
TOP=60
CW=$ew
CH=$((eh - TOP))
read -r FIT SX SY < <(awk -v cw="$CW" -v ch="$CH" -v iw="$SCREEN_W" -v ih="$SCREEN_H" 'BEGIN {
  f = (cw - 56) / iw; g = (ch - 56) / ih; if (g < f) f = g; if (f > 1) f = 1;
  printf "%.6f %.4f %.4f\n", f, (cw - iw * f) / 2, (ch - ih * f) / 2 }')
# Screen position of an image point.
at() { awk -v x="$1" -v y="$2" -v f="$FIT" -v sx="$SX" -v sy="$SY" -v ex="$ex" -v ey="$ey" -v top="$TOP" \
  'BEGIN { printf "%d %d\n", ex + sx + x * f + 0.5, ey + top + sy + y * f + 0.5 }'; }
read -r px py < <(at $((QW * 3 / 2)) $((QH / 2)))
image_shown() { pixel_is "$px" "$py" "${COLOURS[1]}"; }
wait_until 30 image_shown || fail "the editor does not show the capture: $(pixel "$px" "$py") at $px,$py"
pass "the editor shows the capture fitted below its toolbar"

drag() {
  local x0 y0 x1 y1
  read -r x0 y0 < <(at "$1" "$2")
  read -r x1 y1 < <(at "$3" "$4")
  xdotool mousemove "$x0" "$y0"
  sleep 0.2
  xdotool mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $((x0 + (x1 - x0) * step / 6)) $((y0 + (y1 - y0) * step / 6))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
}

# Keys sent before the editor has the focus are lost: wait for it.
editor_focused() { xdotool windowfocus "$ED" 2>/dev/null; [ "$(xdotool getwindowfocus 2>/dev/null)" = "$ED" ]; }
wait_until 10 editor_focused || fail "the editor did not take the focus (focus is on $(xdotool getwindowfocus 2>/dev/null))"
# Whether the rectangle's red edge shows within a few screen pixels right of image point $1,$2 at fit $3,
# offset $4,$5.
red_edge_near() {
  local x y
  read -r x y < <(awk -v ix="$1" -v iy="$2" -v f="$3" -v sx="$4" -v sy="$5" -v ex="$ex" -v ey="$ey" -v top="$TOP" \
    'BEGIN { printf "%d %d\n", ex + sx + ix * f + 0.5, ey + top + sy + iy * f + 0.5 }')
  # One grab of a short strip: a grab a pixel would load the server while the page works.
  import -window root -crop "10x1+$((x - 3))+$y" +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[ ,:()]+' -v t="$PIXEL_TOLERANCE" 'function near(a, b) { return a - b <= t && b - a <= t }
      NR > 1 && near($3, 255) && near($4, 59) && near($5, 48) { found = 1 } END { exit !found }'
}

xdotool key r
drag 400 300 1400 800
wait_until 10 red_edge_near 400 550 "$FIT" "$SX" "$SY" ||
  fail "the rectangle did not show: $(read -r x y < <(at 400 550); pixel "$x" "$y") at the left edge"
# Crop around the rectangle and apply with Enter: the cropped image is fitted anew, so its rectangle's
# edge (x 200 of the crop) moves.
xdotool key c
drag 200 150 1600 900
xdotool key Return
read -r FIT2 SX2 SY2 < <(awk -v cw="$CW" -v ch="$CH" 'BEGIN { iw = 1400; ih = 750;
  f = (cw - 56) / iw; g = (ch - 56) / ih; if (g < f) f = g; if (f > 1) f = 1;
  printf "%.6f %.4f %.4f\n", f, (cw - iw * f) / 2, (ch - ih * f) / 2 }')
wait_until 20 red_edge_near 200 400 "$FIT2" "$SX2" "$SY2" || fail "the crop was not applied in the editor"
pass "rectangle drawn and crop applied in the editor"

# "Done" is the toolbar's last button, filled with the accent colour: the rightmost accent pixels on the
# toolbar's middle row.
row=$(import -window root -crop "${ew}x1+${ex}+$((ey + 31))" +repage -depth 8 txt:- 2>/dev/null)
# Lines read "x,0: (r,g,b)  #RRGGBB  srgb(...)".
done_x=$(awk -F'[ ,:()]+' 'NR > 1 { if ($5 > 200 && $3 < 60 && $4 > 90 && $4 < 160) x = $1 } END { print x }' <<<"$row")
[ -n "$done_x" ] || fail "no Done button found on the toolbar: $(sed -n '2p;500p;1000p' <<<"$row")"
xdotool mousemove $((ex + done_x - 12)) $((ey + 31)) click 1

editor_gone() { ! editor_shown; }
wait_until 20 editor_gone || fail "Done did not close the editor"
read -r w h <<<"$(size_of "$SHOT")"
# The crop was made with the pointer at about 1.84 image pixels per screen pixel.
awk -v w="$w" -v h="$h" 'BEGIN { exit !(w >= 1394 && w <= 1406 && h >= 744 && h <= 756) }' ||
  fail "the capture is ${w}x${h}, not the cropped 1400x750"
pass "the capture file holds the cropped image, ${w}x${h}"

# The rectangle's left edge runs at about x 200 of the cropped image; its inside keeps the painted colour.
edge_found=no
for x in $(seq 192 208); do
  if pixel_is "$x" 400 "$RED" "$SHOT"; then edge_found=yes; break; fi
done
[ "$edge_found" = yes ] || fail "no rectangle pixels near x 200 of the saved capture"
pixel_is 700 400 "${COLOURS[2]}" "$SHOT" || fail "inside the rectangle the capture changed: $(pixel 700 400 "$SHOT")"
pixel_is 1300 150 "${COLOURS[1]}" "$SHOT" || fail "the green quadrant moved: $(pixel 1300 150 "$SHOT")"
pass "the saved capture carries the rectangle over the unchanged painted quadrants"

ROW=$(sqlite3 "$DATA/morvane.db" "SELECT width, height, thumb_path FROM captures;")
[ "$ROW" = "$w|$h|$THUMB" ] || fail "history row: $ROW"
tw=560
th=$(awk -v w="$w" -v h="$h" 'BEGIN { printf "%d\n", h * 560 / w + 0.5 }')
[ "$(size_of "$THUMB")" = "$tw $th" ] || fail "thumbnail is $(size_of "$THUMB"), not $tw $th"
[ -f "$DATA/projects/$(basename "$SHOT").morvane" ] || fail "no project file"
pass "history row, thumbnail (${tw}x${th}) and project follow the edit"

stop_app
