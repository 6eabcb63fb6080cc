#!/usr/bin/env bash
# The desktop's scale changed while the app runs, on a 3840x2160 screen: the XSETTINGS manager's window
# scale from 1 to 2, and Xft.dpi from 96 to 144 in the root's X resources (which GTK itself does not see
# after its start). The overlays made ahead at the old scale are made again, and the next capture is exact
# at the new one.
# Usage: hidpi_change_test.sh <path of the morvane binary> <folder of the test helpers>
set -euo pipefail
export TEST_ENV_SCREEN=3840x2160x24
HELPERS=$(readlink -f "$2")
source "$(dirname "$0")/lib.sh"
e2e_setup hidpi-change "$1"
source "$(dirname "$0")/hidpi_lib.sh"
: >"$T/items"
start_watcher "$HELPERS"

# The area hotkey, a drag from (600, 600) to (1200, 1002) and its file: the painted device pixels there.
area_exact() {
  local n
  n=$(count_shots)
  xdotool key shift+F9
  wait_overlay_drawn "the area hotkey"
  local overlay
  wait_window overlay 10 '^Morvane Capture$' || fail "$NAME: the overlay went"
  [ "$WX $WY $WW $WH" = "0 0 3840 2160" ] || fail "$NAME: the overlay is ${WW}x$WH+$WX+$WY, not the screen"
  drag 600 600 1200 1002
  wait_until 30 shots_at_least $((n + 1)) || fail "$NAME: no capture file appeared after the drag"
  same_as_painted "$(newest_shot)" 600x402+600+600 || fail "$NAME: the drag saved another picture"
}

# The desktop's scale changes while the app runs ($1 names the case): from the settings "$2" to "$3"
# (each "xft.dpi|manager's window scale", "-" for none), the new scale $4. The app has shown its overlays
# made ahead once at the old scale; after the change the next capture is exact at the new one, and so is
# the card's size.
scale_change() {
  NAME=$1 S=1
  local from_dpi from_xs to_dpi to_xs
  IFS='|' read -r from_dpi from_xs <<<"$2"
  IFS='|' read -r to_dpi to_xs <<<"$3"
  set_desktop "$NAME" "$from_dpi" "$from_xs"
  rm -rf "$DATA" "$SHOTS"
  mkdir -p "$DATA"
  write_settings "$SHOTS" '"qaoDuration": 60000, "autoCopy": false, "shortcuts": {"area": "Shift+F9"}'
  paint_noise 11
  start_app_for_case
  xdotool key shift+F9
  wait_overlay_drawn "the area hotkey at the old scale"
  xdotool key Escape
  wait_until 20 hidden_named '^Morvane Capture$' || fail "$NAME: Escape left the overlay"

  local made_before
  made_before=$(grep -c 'made ahead for the new' "$T/app.log" || true)
  xrdb -remove 2>/dev/null || true
  [ "$to_dpi" = - ] || echo "Xft.dpi: $to_dpi" | xrdb -merge
  if [ "$to_xs" != - ]; then
    write_xsettings "$to_xs" "$([ "$to_dpi" = - ] && echo 96 || echo "$to_dpi")"
    kill -HUP "$XSETTINGSD"
  fi
  S=$4
  rebuilt() { [ "$(grep -c 'made ahead for the new' "$T/app.log" || true)" -gt "$made_before" ]; }
  wait_until 30 rebuilt || fail "$NAME: the app did not make its overlays again for the new scale"
  area_exact
  wait_qao_card_scaled "$S" || fail "$NAME: the quick-access card after the change"
  pass "$NAME: the next capture after the change is exact and the card is 320x296 logical pixels"
  stop_app
  stop_xsettingsd
}

CHANGES=("the manager's scale 1 to 2|96|1|192|2|2" "Xft.dpi 96 to 144|96|-|144|-|1.5")
for c in "${CHANGES[@]}"; do
  IFS='|' read -r name from_dpi from_xs to_dpi to_xs s <<<"$c"
  [ -z "${HIDPI_ONLY:-}" ] || [ "$HIDPI_ONLY" = "$name" ] || continue
  scale_change "$name" "$from_dpi|$from_xs" "$to_dpi|$to_xs" "$s"
  RAN=$((${RAN:-0} + 1))
done
[ "${RAN:-0}" -gt 0 ] || fail "no case is named '${HIDPI_ONLY:-}'"
