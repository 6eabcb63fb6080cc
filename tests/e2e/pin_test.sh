#!/usr/bin/env bash
# A pinned capture in the real app: the screen is painted in four flat quadrants, a full-screen capture is
# pinned from the quick-access overlay's "More" menu, and the pin window must show the four colours where
# its page stretches the image. Locked, it lets the pointer through except in its unlock corner; the
# unlock button makes it clickable again, and Delete closes it.
# Usage: pin_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup pin "$1"
write_settings "$T/shots" '"qaoDuration": 60000, "qaoPosition": "top-left", "autoCopy": false'

paint_quadrants

start_app --hidden
wait_app_ready
xdotool mousemove $((SCREEN_W - 40)) $((SCREEN_H - 40))

xdotool key ctrl+Print
wait_qao_card
qao_more_item 2

wait_window PIN 20 '^Morvane Pin$' || fail "no pin window opened"
read -r px py pw ph <<<"$WX $WY $WW $WH"
xdotool mousemove $((SCREEN_W - 40)) $((SCREEN_H - 40))
# The whole screen, shrunk to fit 760 x 460 with its proportions.
[ "$pw" -eq 760 ] && [ "$ph" -ge 427 ] && [ "$ph" -le 428 ] || fail "pin window is ${pw}x${ph}"
pass "the pin window opened at $px,$py, ${pw}x${ph}"

quadrants_shown() {
  pixel_is $((px + pw / 4)) $((py + ph / 4)) "${COLOURS[0]}" &&
    pixel_is $((px + pw * 3 / 4)) $((py + ph / 4)) "${COLOURS[1]}" &&
    pixel_is $((px + pw / 4)) $((py + ph * 3 / 4)) "${COLOURS[2]}" &&
    pixel_is $((px + pw * 3 / 4)) $((py + ph * 3 / 4)) "${COLOURS[3]}"
}
# The pin lies over the screen's red quadrant: green, blue and yellow there can only come from its image.
wait_until 90 quadrants_shown || fail "the pin does not show the capture: top-left $(pixel $((px + pw / 4)) $((py + ph / 4))), top-right $(pixel $((px + pw * 3 / 4)) $((py + ph / 4))), bottom-left $(pixel $((px + pw / 4)) $((py + ph * 3 / 4)))"
pass "the pin shows the four quadrants of the capture"

# Locking: clicks go through the pin except in its top-right corner, where the unlock button takes them.
# The window under the pointer as X sees it (the pin's frame, or whatever lies below a click-through pin).
under() { xdotool mousemove "$1" "$2" && xdotool getmouselocation --shell | awk -F= '/^WINDOW=/ {print $2}'; }
CX=$((px + pw / 2))
CY=$((py + ph / 2))
FRAME=$(under "$CX" "$CY")
under_is() { [ "$(under "$1" "$2")" = "$3" ]; }
under_is_not() { [ "$(under "$1" "$2")" != "$3" ]; }
# The toolbar, centred 8 px above the bottom edge: slider, lock, close; the lock's centre is 36 px right
# of the middle and 27 px above the bottom.
xdotool mousemove $((CX + 36)) $((py + ph - 27))
sleep 0.5
xdotool click 1
wait_until 10 under_is_not "$CX" "$CY" "$FRAME" || fail "the locked pin still takes the pointer"
wait_until 10 under_is $((px + pw - 10)) $((py + 10)) "$FRAME" || fail "the unlock corner does not take the pointer"
wait_until 10 under_is_not "$CX" "$CY" "$FRAME" || fail "the pin did not let clicks through again outside the corner"
pass "a locked pin lets the pointer through except in its top-right corner"
xdotool mousemove $((px + pw - 21)) $((py + 21))
wait_until 10 under_is $((px + pw - 21)) $((py + 21)) "$FRAME" || fail "the unlock button is not reachable"
sleep 0.3
xdotool click 1
sleep 0.5
wait_until 10 under_is "$CX" "$CY" "$FRAME" || fail "the unlock button did not unlock the pin"
pass "the unlock button makes the whole pin clickable again"

xdotool windowfocus --sync "$PIN" 2>/dev/null || true
xdotool key Delete
unmapped() { ! xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
wait_until 10 unmapped "$PIN" || fail "Delete did not close the pin"
pass "Delete closes the pin"

stop_app
