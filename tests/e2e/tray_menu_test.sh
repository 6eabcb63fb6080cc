#!/usr/bin/env bash
# "Capture Area" chosen in a real panel's tray menu (xfce4-panel's tray under xfwm4, its compositor off unless
# TEST_ENV_COMPOSITOR=on): the screen is frozen only once the menu has left it, so a drag over where the menu
# was saves the screen as it was before the menu; the overlay's crosshair starts where the pointer is, on the menu's
# row, not where it was at the last capture. TRAY_MENU_ROUNDS (1) repeats the tray part.
# Usage: tray_menu_test.sh <path of the morvane binary>
set -euo pipefail
export TEST_ENV_WM=${TEST_ENV_WM:-xfwm4} TEST_ENV_COMPOSITOR=${TEST_ENV_COMPOSITOR:-off}
source "$(dirname "$0")/lib.sh"
e2e_setup tray_menu "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 60000, "autoCopy": false, "shortcuts": {"area": "Shift+F9"}'

count_shots() { { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' 2>/dev/null || true; } | wc -l; }
shots_at_least() { [ "$(count_shots)" -ge "$1" ]; }
newest_shot() { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-; }
differs() {
  import -window root -crop "$1" +repage "PNG24:$T/seen.png" 2>/dev/null || return 1
  convert "$T/screen.png" -crop "$1" +repage "PNG24:$T/want.png"
  [ "$(compare -metric AE "$T/seen.png" "$T/want.png" null: 2>&1 || true)" != 0 ]
}

paint_noise 13
import -window root "PNG24:$T/screen.png"
start_app --hidden
wait_app_ready
# The item's icon at the right end of the panel.
ICON_X=$((SCREEN_W - 14)) ICON_Y=14
wait_until 60 differs "20x20+$((ICON_X - 10))+$((ICON_Y - 10))" || fail "the panel's tray never showed the item"
wait_until 10 screen_settled "40x30+$((SCREEN_W - 40))+0" || fail "the tray icon keeps changing"
# The screen as it is without a menu, the item's icon included.
import -window root "PNG24:$T/screen.png"

# The crosshair's lines (translucent blue over grey noise): the mean blue excess of a row or column.
blue_excess() { import -window root -crop "$1" +repage -format '%[fx:mean.b-mean.r]' info: 2>/dev/null || echo 0; }
row_has_line() { awk -v e="$(blue_excess "$((SCREEN_W / 2))x1+0+$1")" 'BEGIN { exit !(e > 0.05) }'; }
column_has_line() { awk -v e="$(blue_excess "1x$((SCREEN_H / 2))+$1+$((SCREEN_H / 2 - 100))")" 'BEGIN { exit !(e > 0.05) }'; }

# The menu: the panel's unmanaged window at the top right, "WxH+X+Y".
menu_geometry() {
  local id info
  for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }'); do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    grep -q 'Override Redirect State: yes' <<<"$info" && grep -q 'Map State: IsViewable' <<<"$info" || continue
    awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} /Width:/ {w = $2} /Height:/ {h = $2}
      END { if (w >= 80 && h >= 100 && x > 0 && y >= 0) { print w "x" h "+" x "+" y; found = 1 } exit !found }' <<<"$info" && return 0
  done
  return 1
}

ROUNDS=${TRAY_MENU_ROUNDS:-1}
for ((round = 1; round <= ROUNDS; round++)); do
  # A capture from the hotkey with the pointer elsewhere: that overlay's page saw the pointer there last.
  xdotool mousemove 400 500
  wait_until 10 pointer_at 400 500 || fail "the pointer did not move"
  xdotool key shift+F9
  wait_until 20 visible_named '^Morvane Capture$' || fail "round $round: the capture overlay did not open"
  wait_until 60 noise_toolbar_drawn || fail "round $round: the overlay never drew its toolbar"
  escape_closes() {
    xdotool key Escape
    wait_until 3 hidden_named '^Morvane Capture$'
  }
  wait_until 20 escape_closes || fail "round $round: Escape did not close the overlay"

  # The menu, by a right click on the item's icon; "Capture Area" is its first row.
  xdotool mousemove "$ICON_X" "$ICON_Y" click 3
  wait_until 10 menu_geometry >/dev/null || fail "round $round: the tray menu did not open"
  MENU=$(menu_geometry)
  IFS='x+' read -r MW MH MX MY <<<"$MENU"
  PX=$((MX + MW / 2)) PY=$((MY + 16))
  xdotool mousemove "$PX" "$PY"
  wait_until 10 pointer_at "$PX" "$PY" || fail "round $round: the pointer did not reach the menu's first row"
  wait_until 10 screen_settled "$MENU" || fail "round $round: the menu keeps changing"
  xdotool click 1
  wait_until 20 visible_named '^Morvane Capture$' || fail "round $round: Capture Area did not open the overlay"
  wait_until 60 noise_toolbar_drawn || fail "round $round: the overlay never drew its toolbar"

  wait_until 10 row_has_line "$PY" && wait_until 10 column_has_line "$PX" ||
    fail "round $round: no crosshair through the pointer at $PX,$PY (blue excess: row $(blue_excess "$((SCREEN_W / 2))x1+0+$PY"), column $(blue_excess "1x$((SCREEN_H / 2))+$PX+$((SCREEN_H / 2 - 100))"))"
  ! row_has_line 500 && ! column_has_line 400 || fail "round $round: a crosshair still runs through the last capture's pointer at 400,500"
  pass "round $round: the overlay opened from the tray menu draws its crosshair at the pointer ($PX,$PY)"

  # A drag over where the menu was: the saved pixels are the screen without the menu. From the menu's top
  # edge down, not over the panel above it, whose button may still show the click.
  before=$(count_shots)
  X0=$((MX - 20)) Y0=$MY X1=$((SCREEN_W - 1)) Y1=$((MY + MH + 20))
  xdotool mousemove "$X0" "$Y0"
  wait_until 10 pointer_at "$X0" "$Y0" || fail "round $round: the pointer did not move to the drag's start"
  xdotool mousedown 1 mousemove $(((X0 + X1) / 2)) $(((Y0 + Y1) / 2)) mousemove "$X1" "$Y1"
  wait_until 10 pointer_at "$X1" "$Y1" || fail "round $round: the drag did not reach its end"
  xdotool mouseup 1
  wait_until 20 shots_at_least $((before + 1)) || fail "round $round: no capture after the drag"
  wait_until 10 hidden_named '^Morvane Capture$' || fail "round $round: the overlay stayed on screen"
  SHOT=$(newest_shot)
  convert "$T/screen.png" -crop "$((X1 - X0))x$((Y1 - Y0))+$X0+$Y0" +repage "PNG24:$T/expected.png"
  DIFF=$(compare -metric AE "$SHOT" "$T/expected.png" null: 2>&1) || true
  if [ "$DIFF" != 0 ]; then
    cp "$SHOT" "${TRAY_MENU_KEEP:-$T}/menu-frozen.png"
    fail "round $round: the capture over the menu's place ($MENU) differs from the screen without it in $DIFF pixels"
  fi
  pass "round $round: the frozen screen holds no menu pixels"
done

stop_app
pass "SIGTERM exits 0"
