#!/usr/bin/env bash
# The desktop's scale changed while the app runs, on a 3840x2160 screen: the XSETTINGS manager's window
# scale from 1 to 2, and Xft.dpi from 96 to 144 in the root's X resources (which GTK itself does not see
# after its start). A capture begun at once after the change is exact at the new scale; the overlays, the
# card and the recorder toolbars made ahead at the old scale are made again.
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

# Whether $1 is within a tenth of $2 (text at 1.5 rounds its lines to whole pixels).
near() { awk -v got="$1" -v want="$2" 'BEGIN { exit !(got >= want * 0.9 && got <= want * 1.1) }'; }

# A GIF of the region 600x402+600+600 ($1 names the step): the height of its toolbar's red Stop in device
# pixels (the page's CSS pixels at the scale its page was built for), then stopped from the tray.
gif_stop_height() {
  local gifs
  gifs=$(count_gifs)
  click_item "Record GIF"
  wait_overlay_drawn "$1: Record GIF"
  drag 600 600 1200 1002
  xdotool mousemove 5 5
  enter_leaves_overlay() {
    xdotool key Return
    wait_until 5 hidden_named '^Morvane Capture$'
  }
  wait_until 60 enter_leaves_overlay || fail "$NAME: $1: Enter did not start the GIF"
  local controls box
  wait_window controls 30 '^Morvane Recording Controls$' || fail "$NAME: $1: the GIF's toolbar did not show"
  # Stop is the red in the toolbar's right half once the countdown ended (the dot on the left is red too).
  stop_box() {
    local crop="$((WW / 2))x$WH+$((WX + WW / 2))+$WY"
    [ "$(red_pixels "$crop")" -gt 100 ] && box=$(red_format "$crop" '%@')
  }
  wait_until 40 stop_box || fail "$NAME: $1: the toolbar's Stop was never drawn (toolbar ${WW}x$WH+$WX+$WY)"
  STOP_H=$(cut -d+ -f1 <<<"$box" | cut -dx -f2)
  click_item "Stop recording"
  wait_until 60 gifs_at_least $((gifs + 1)) || fail "$NAME: $1: Stop recording saved no GIF"
  wait_until 20 hidden_named '^Morvane Recording Controls$' || fail "$NAME: $1: the toolbar stayed"
}

# The height of what the card shows in its window (every pixel there that is not the painted screen
# behind it), in device pixels; the card's window is WWxWH+WX+WY.
card_extent() {
  import -window root -crop "${WW}x$WH+$WX+$WY" +repage "PNG24:$T/card.png" 2>/dev/null || return 1
  convert "$T/painted.png" -crop "${WW}x$WH+$WX+$WY" +repage "PNG24:$T/behind.png"
  CARD_H=$(convert "$T/card.png" "$T/behind.png" -compose difference -composite -threshold 2% -trim -format '%h' info: 2>/dev/null)
}

# The desktop's scale changes while the app runs ($1 names the case): from the settings "$2" to "$3"
# (each "xft.dpi|manager's window scale", "-" for none), the new scale $4. The app has shown its overlay
# and a recorder toolbar made ahead at the old scale. A capture begun at once after the change (before the
# layout watch's quiet period ends) is exact at the new scale, and so is its card's size; once the watch
# has made its windows again, a recorder toolbar's page is drawn at the new scale too.
scale_change() {
  NAME=$1 S=1
  local from_dpi from_xs to_dpi to_xs
  IFS='|' read -r from_dpi from_xs <<<"$2"
  IFS='|' read -r to_dpi to_xs <<<"$3"
  set_desktop "$NAME" "$from_dpi" "$from_xs"
  rm -rf "$DATA" "$SHOTS"
  mkdir -p "$DATA"
  write_settings "$SHOTS" '"qaoDuration": 60000, "autoCopy": false, "shortcuts": {"area": "Shift+F9", "repeatArea": "Shift+F11"}'
  paint_noise 11
  start_app_for_case
  area_exact
  wait_qao_card_scaled 1 || fail "$NAME: the quick-access card at the old scale"
  card_drawn() { card_extent && [ "${CARD_H:-0}" -gt 100 ]; }
  wait_until 30 card_drawn || fail "$NAME: the card drew nothing at the old scale"
  local card_before=$CARD_H
  gif_stop_height "at the old scale"
  local stop_before=$STOP_H

  local made_before
  made_before=$(grep -c 'made ahead for the new' "$T/app.log" || true)
  xrdb -remove 2>/dev/null || true
  [ "$to_dpi" = - ] || echo "Xft.dpi: $to_dpi" | xrdb -merge
  if [ "$to_xs" != - ]; then
    local before
    before=$(xsettings_now)
    write_xsettings "$to_xs" "$([ "$to_dpi" = - ] && echo 96 || echo "$to_dpi")"
    kill -HUP "$XSETTINGSD"
    settings_changed() { [ "$(xsettings_now)" != "$before" ]; }
    wait_until 10 settings_changed || fail "$NAME: the manager did not publish its new settings"
  fi
  S=$4
  # Repeat last area at once: its card comes up within the watch's quiet period, yet at the new scale.
  local n
  n=$(count_shots)
  xdotool key shift+F11
  wait_until 30 shots_at_least $((n + 1)) || fail "$NAME: repeat last area saved nothing"
  same_as_painted "$(newest_shot)" 600x402+600+600 || fail "$NAME: repeat last area saved another rectangle"
  wait_qao_card_scaled "$S" || fail "$NAME: the quick-access card of a capture at once after the change"
  local card_want
  card_want=$(awk -v h="$card_before" -v s="$S" 'BEGIN { printf "%d", h * s + 0.5 }')
  card_scaled() { card_extent && near "${CARD_H:-0}" "$card_want"; }
  wait_until 30 card_scaled ||
    fail "$NAME: the card of a capture at once after the change draws ${CARD_H:-?} device pixels high, not about $card_want ($card_before at scale 1)"
  pass "$NAME: a capture at once after the change is exact and its card is drawn at the new scale ($card_before -> $CARD_H px high)"
  rebuilt() { [ "$(grep -c 'made ahead for the new' "$T/app.log" || true)" -gt "$made_before" ]; }
  wait_until 30 rebuilt || fail "$NAME: the app did not make its overlays again for the new scale"
  area_exact
  gif_stop_height "at the new scale"
  local want
  want=$(awk -v h="$stop_before" -v s="$S" 'BEGIN { printf "%d", h * s + 0.5 }')
  near "$STOP_H" "$want" ||
    fail "$NAME: the recorder toolbar's Stop is $STOP_H device pixels high after the change, not about $want ($stop_before at scale 1)"
  pass "$NAME: after the change the next capture is exact and the recorder toolbar is drawn at the new scale (Stop $stop_before -> $STOP_H px)"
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
