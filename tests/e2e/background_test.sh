#!/usr/bin/env bash
# The background composer in the real app: the screen is painted in four flat quadrants, a full-screen
# capture is opened in "Background…" from the quick-access overlay's "More" menu, Ctrl+S saves through the
# GTK save dialog, and the file on disk must be the composed picture: the default gradient's colours in
# its corners and, 64 pixels in, the capture's own pixels unchanged. Escape closes the window.
# Usage: background_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup background "$1"
write_settings "$T/shots" '"qaoDuration": 60000, "qaoPosition": "top-left", "autoCopy": false'
# The save dialog opens in the Pictures folder, where Enter then saves the default name.
PICTURES=$HOME/Pictures
mkdir -p "$PICTURES"
echo "XDG_PICTURES_DIR=\"$PICTURES\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"

paint_quadrants

start_app --hidden
wait_app_ready
xdotool mousemove $((SCREEN_W - 40)) $((SCREEN_H - 40))

xdotool key ctrl+Print
wait_qao_card
qao_more_item 3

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
top_left=$(pixel 0 0 "$SAVED")
bottom_right=$(pixel $((SCREEN_W + 127)) $((SCREEN_H + 127)) "$SAVED")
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
