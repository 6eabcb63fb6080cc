#!/usr/bin/env bash
# The background composer in the real app: the screen is painted in four flat quadrants, a full-screen
# capture is opened in "Background…" from the quick-access overlay's "More" menu, Ctrl+S saves through the
# GTK save dialog, and the file on disk must be the composed picture: the default gradient's colours in
# its corners and, 64 pixels in, the capture's own pixels unchanged. Escape closes the window.
# Usage: background_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup background "$1"
cat >"$DATA/settings.json" <<JSON
{"saveLocation": "$T/shots", "autostartInitialized": true, "qaoDuration": 60000, "qaoPosition": "top-left",
 "autoCopy": false}
JSON
# The save dialog opens in the Pictures folder, where Enter then saves the default name.
PICTURES=$HOME/Pictures
mkdir -p "$PICTURES"
echo "XDG_PICTURES_DIR=\"$PICTURES\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"

COLOURS=("224 48 48" "48 192 64" "48 80 224" "224 192 32")
hex() { printf '#%02X%02X%02X' $1; }
read -r SCREEN_W SCREEN_H < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
QW=$((SCREEN_W / 2))
QH=$((SCREEN_H / 2))
convert \( -size "${QW}x${QH}" "xc:$(hex "${COLOURS[0]}")" "xc:$(hex "${COLOURS[1]}")" +append \) \
  \( -size "${QW}x${QH}" "xc:$(hex "${COLOURS[2]}")" "xc:$(hex "${COLOURS[3]}")" +append \) -append \
  "PNG24:$T/painted.png"
display -window root "$T/painted.png" || true

# "r g b" of one pixel of the screen, or of a file with -f.
pixel() { import -window root -crop "1x1+$1+$2" +repage -format '%[fx:int(255*r+.5)] %[fx:int(255*g+.5)] %[fx:int(255*b+.5)]' info: 2>/dev/null; }
file_pixel() { convert "$1" -crop "1x1+$2+$3" +repage -format '%[fx:int(255*r+.5)] %[fx:int(255*g+.5)] %[fx:int(255*b+.5)]' info: 2>/dev/null; }
# Whether "r g b" $1 is within $3 of "r g b" $2.
close_to() {
  awk -v s="$1" -v w="$2" -v t="$3" 'BEGIN { split(s, a, " "); split(w, b, " ");
    for (i = 1; i <= 3; i++) { d = a[i] - b[i]; if (d < -t || d > t) exit 1 } }'
}
pixel_is() {
  local seen
  seen=$(pixel "$1" "$2") || return 1
  close_to "$seen" "$3" 6
}
pixel_is $((QW / 2)) $((QH * 3 / 2)) "${COLOURS[2]}" || fail "the screen could not be painted"

start_app --hidden
wait_app_started
has_main_window() { xdotool search --pid "$APP" --name '^Morvane$' >/dev/null 2>&1; }
wait_until 30 has_main_window || fail "no main window"
sleep 1
xdotool mousemove $((SCREEN_W - 40)) $((SCREEN_H - 40))

xdotool key ctrl+Print
wait_window QAO 30 '^Morvane QAO$' || fail "the quick-access overlay did not open"
qx=$WX
qy=$WY
card_painted() { ! pixel_is $((qx + 160)) $((qy + 276)) "0 0 0"; }
wait_until 30 card_painted || fail "the quick-access card was never drawn"
sleep 1
# "More" is the last button of the card's row; its menu opens above the row: "Open folder", "Pin to
# screen", "Background…", "Delete", about 30 px each.
xdotool mousemove $((qx + 276)) $((qy + 245)) click 1
sleep 0.5
xdotool mousemove $((qx + 214)) $((qy + 176)) click 1

CAPTURE=$(find "$T/shots" -type f -name '*.png' | head -n 1)
[ -n "$CAPTURE" ] || fail "no capture file under $T/shots"

wait_window BG 20 '^Morvane.*Background$' || fail "no background window opened"
read -r bx by bw bh <<<"$WX $WY $WW $WH"
xdotool mousemove $((SCREEN_W - 40)) $((SCREEN_H - 40))
[ "$bw" -eq 1000 ] && [ "$bh" -eq 700 ] || fail "background window is ${bw}x${bh}"
pass "the background window opened at $bx,$by, ${bw}x${bh}"

# The preview is centred in the area left of the 280 px panel; the capture's top-left quadrant lies up and
# left of that centre, and its bottom-right one down and right.
ax=$((bx + (bw - 280) / 2))
ay=$((by + bh / 2))
preview_shown() { pixel_is $((ax - 100)) $((ay - 60)) "${COLOURS[0]}" && pixel_is $((ax + 100)) $((ay + 60)) "${COLOURS[3]}"; }
wait_until 30 preview_shown || fail "the preview does not show the capture: $(pixel $((ax - 100)) $((ay - 60))) and $(pixel $((ax + 100)) $((ay + 60)))"
pass "the preview shows the capture"

xdotool windowactivate --sync "$BG" 2>/dev/null || true
sleep 0.3
xdotool key ctrl+s
dialog_shown() { xdotool search --onlyvisible --name '^Save File$' >/dev/null 2>&1; }
wait_until 20 dialog_shown || fail "Ctrl+S opened no save dialog"
xdotool search --name '^Save File$' windowactivate --sync >/dev/null 2>&1 || true
sleep 0.5
xdotool key Return
SAVED=$PICTURES/Framed.png
wait_until 30 test -s "$SAVED" || fail "nothing was saved at $SAVED: $(ls -la "$PICTURES")"
pass "the dialog's default name saved $SAVED"

# Defaults: padding 64 around the capture, no ratio, the first gradient preset from the top-left corner.
size=$(identify -format '%w %h' "$SAVED")
[ "$size" = "$((SCREEN_W + 128)) $((SCREEN_H + 128))" ] || fail "the picture is $size, not $((SCREEN_W + 128)) x $((SCREEN_H + 128))"
top_left=$(file_pixel "$SAVED" 0 0)
bottom_right=$(file_pixel "$SAVED" $((SCREEN_W + 127)) $((SCREEN_H + 127)))
close_to "$top_left" "255 81 47" 6 || fail "top-left corner is $top_left, not the gradient's #FF512F"
close_to "$bottom_right" "221 36 118" 6 || fail "bottom-right corner is $bottom_right, not the gradient's #DD2476"
pass "the backdrop is the default gradient"

# Inside its rounded corners (radius 16) the capture must be there pixel for pixel.
inner="$((SCREEN_W - 32))x$((SCREEN_H - 32))"
convert "$SAVED" -crop "$inner+80+80" +repage -alpha off "PNG24:$T/framed-inner.png"
convert "$CAPTURE" -crop "$inner+16+16" +repage -alpha off "PNG24:$T/capture-inner.png"
differing=$(compare -metric AE "$T/framed-inner.png" "$T/capture-inner.png" null: 2>&1 || true)
[ "$differing" = "0" ] || fail "$differing pixels of the capture differ in the saved picture"
pass "the saved picture holds the capture's pixels unchanged at 64,64"

xdotool windowactivate --sync "$BG" 2>/dev/null || true
xdotool key Escape
unmapped() { ! xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
wait_until 10 unmapped "$BG" || fail "Escape did not close the background window"
pass "Escape closes the window"

stop_app
