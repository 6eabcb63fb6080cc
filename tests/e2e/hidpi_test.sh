#!/usr/bin/env bash
# The real binary on a 3840x2160 screen under the settings HiDPI desktops use: GTK's window scale (from the
# XSETTINGS manager or GDK_SCALE) and the font DPI (Xft.dpi). In each, the overlay covers the screen exactly,
# a drag saves exactly the painted device pixels under it, a full-screen capture is the whole screen and
# the quick-access card is its logical size times the scale.
# Usage: hidpi_test.sh <path of the morvane binary>
set -euo pipefail
export TEST_ENV_SCREEN=3840x2160x24
source "$(dirname "$0")/lib.sh"
e2e_setup hidpi "$1"
source "$(dirname "$0")/hidpi_lib.sh"

paint_noise 11
[ "$SCREEN_W" = 3840 ] && [ "$SCREEN_H" = 2160 ] || fail "the screen is ${SCREEN_W}x$SCREEN_H"

# One desktop setting: $1 its name, $2 the scale every device pixel figure follows, $3 the Xft.dpi (or
# "-"), $4 the XSETTINGS window scale (or "-"), $5 GDK_SCALE (or "-").
run_case() {
  local name=$1 s=$2 dpi=$3 xs=$4 gdk=$5
  set_desktop "$name" "$dpi" "$xs"
  rm -rf "$DATA" "$SHOTS"
  mkdir -p "$DATA"
  write_settings "$SHOTS" '"qaoDuration": 60000, "autoCopy": false, "shortcuts": {"area": "Shift+F9"}'
  if [ "$gdk" = - ]; then start_app --hidden; else GDK_SCALE=$gdk start_app --hidden; fi
  wait_app_ready

  # ---- the overlay covers the screen, and its toolbar (28 CSS pixels above the bottom, 42 high) is drawn
  xdotool key shift+F9
  local overlay
  wait_window overlay 30 '^Morvane Capture$' || fail "$name: the capture overlay did not open"
  [ "$WX $WY $WW $WH" = "0 0 3840 2160" ] || fail "$name: the overlay is ${WW}x$WH+$WX+$WY, not the screen"
  local crop
  crop="20x3+$((SCREEN_W / 2 - 10))+$(awk -v s="$s" -v h="$SCREEN_H" 'BEGIN { printf "%d", h - s * 70 + 1 }')"
  wait_until 90 flat_grey_at "$crop" || fail "$name: the overlay never drew its toolbar at $crop"
  pass "$name: the overlay covers the 3840x2160 screen exactly and draws its toolbar"

  # ---- a drag saves exactly the device pixels under it (corners on multiples of 6: whole CSS pixels at
  # every scale tried)
  xdotool mousemove 600 600
  sleep 0.2
  xdotool mousedown 1 mousemove 800 700 mousemove 1000 900 mousemove 1200 1002
  sleep 0.2
  xdotool mouseup 1
  wait_until 30 shots_at_least 1 || fail "$name: no capture file appeared after the drag"
  wait_until 20 hidden_named '^Morvane Capture$' || fail "$name: the overlay stayed on screen"
  local shot
  shot=$(newest_shot)
  [ -z "${HIDPI_KEEP:-}" ] || cp "$shot" "$HIDPI_KEEP/$(echo "$name" | tr -c 'a-zA-Z0-9\n' _).png"
  same_as_painted "$shot" 600x402+600+600 || fail "$name: the drag from (600, 600) to (1200, 1002) saved another picture"
  pass "$name: a drag from (600, 600) to (1200, 1002) saves those 600x402 device pixels"

  # ---- the quick-access card: 320x296 logical pixels
  wait_qao_card_scaled "$s" || fail "$name: the quick-access card"
  pass "$name: the quick-access card's window is ${WW}x$WH, 320x296 logical pixels"

  # ---- C hands the frozen device pixel under the pointer to the colour picker, whose HEX row (124 logical
  # pixels down the 280 wide card) copies it; the pointer on whole CSS pixels, all a page is told of
  xdotool key shift+F9
  wait_until 90 flat_grey_at "$crop" || fail "$name: the second overlay never drew its toolbar"
  # C once the page has the pointer there: its magnifier, 24 CSS pixels right of and below it, is drawn
  # (a key may reach the page ahead of a pointer move still queued for it).
  local lens
  lens="60x60+$(awk -v s="$s" 'BEGIN { printf "%d+%d", 1800 + 44 * s, 1206 + 44 * s }')"
  local lens_before
  lens_before=$(screen_digest "$lens")
  xdotool mousemove 1800 1206
  magnifier_there() { [ "$(screen_digest "$lens")" != "$lens_before" ]; }
  wait_until 30 magnifier_there || fail "$name: the overlay drew no magnifier at the pointer (1800, 1206)"
  xdotool key c
  local picked picker
  picked="#$(convert "$T/painted.png" -format '%[hex:u.p{1800,1206}]' info: | tr 'A-F' 'a-f')"
  wait_window picker 30 '^Morvane — Color$' || fail "$name: C did not open the colour picker"
  local hx hy
  hx=$(awk -v x="$WX" -v s="$s" 'BEGIN { printf "%d", x + 140 * s }')
  hy=$(awk -v y="$WY" -v s="$s" 'BEGIN { printf "%d", y + 124 * s }')
  copy_hex_row() {
    xdotool mousemove "$hx" "$hy" click 1
    sleep 0.2
    [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$picked" ]
  }
  wait_until 20 copy_hex_row || fail "$name: the picker's HEX row copied '$(xclip -selection clipboard -o 2>/dev/null)', not $picked"
  xdotool key Escape
  wait_until 10 hidden_named '^Morvane — Color$' || fail "$name: Escape did not close the colour picker"
  pass "$name: the colour picker shows $picked, the device pixel under the pointer"

  # ---- a full-screen capture is the whole screen
  xdotool key ctrl+Print
  wait_until 30 shots_at_least 2 || fail "$name: no full-screen capture appeared"
  sleep 0.5
  shot=$(newest_shot)
  [ "$(identify -format '%w %h' "$shot")" = "3840 2160" ] || fail "$name: the full-screen capture is $(identify -format '%wx%h' "$shot")"
  same_as_painted "$shot" 3840x2160+0+0 || fail "$name: the full-screen capture is not the painted screen"
  pass "$name: the full-screen capture is the 3840x2160 painted screen"

  stop_app
  stop_xsettingsd
}

CASES=("scale 2 with Xft.dpi 192|2|192|2|-" "GDK_SCALE=2|2|-|-|2" "Xft.dpi 192|2|192|-|-" "Xft.dpi 144|1.5|144|-|-")
for c in "${CASES[@]}"; do
  IFS='|' read -r name s dpi xs gdk <<<"$c"
  [ -z "${HIDPI_ONLY:-}" ] || [ "$HIDPI_ONLY" = "$name" ] || continue
  run_case "$name" "$s" "$dpi" "$xs" "$gdk"
done
