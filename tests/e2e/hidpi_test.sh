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
SHOTS=$T/shots

count_shots() { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' 2>/dev/null | wc -l; }
shots_at_least() { [ "$(count_shots)" -ge "$1" ]; }
newest_shot() { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-; }
# Whether image $1 equals the painted screen's rectangle $2 ("WxH+X+Y") pixel for pixel; says where not.
same_as_painted() {
  convert "$T/painted.png" -crop "$2" +repage "PNG24:$T/expected.png"
  local diff
  diff=$(compare -metric AE "$1" "$T/expected.png" null: 2>&1) || true
  [ "$diff" = 0 ] && return 0
  echo "$(identify -format '%wx%h' "$1") differs from the painted $2 in $diff pixels" >&2
  return 1
}

paint_noise 11
[ "$SCREEN_W" = 3840 ] && [ "$SCREEN_H" = 2160 ] || fail "the screen is ${SCREEN_W}x$SCREEN_H"

XSETTINGSD=""
stop_xsettingsd() {
  [ -n "$XSETTINGSD" ] || return 0
  kill "$XSETTINGSD" 2>/dev/null || true
  wait "$XSETTINGSD" 2>/dev/null || true
  XSETTINGSD=""
}
xsettings_owner_set() {
  python3 - <<'PY' 2>/dev/null
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
d = x.XOpenDisplay(None)
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
sys.exit(0 if x.XGetSelectionOwner(d, x.XInternAtom(d, b"_XSETTINGS_S0", 0)) else 1)
PY
}

# One desktop setting: $1 its name, $2 the scale every device pixel figure follows, $3 the Xft.dpi (or
# "-"), $4 the XSETTINGS window scale (or "-"), $5 GDK_SCALE (or "-").
run_case() {
  local name=$1 s=$2 dpi=$3 xs=$4 gdk=$5
  xrdb -remove 2>/dev/null || true
  [ "$dpi" = - ] || echo "Xft.dpi: $dpi" | xrdb -merge
  if [ "$xs" != - ]; then
    local xft=96
    [ "$dpi" = - ] || xft=$dpi
    printf 'Gdk/WindowScalingFactor %s\nGdk/UnscaledDPI %s\nXft/DPI %s\n' "$xs" $((96 * 1024)) $((xft * 1024)) \
      >"$T/xsettingsd.conf"
    xsettingsd -c "$T/xsettingsd.conf" >"$T/xsettingsd.log" 2>&1 &
    XSETTINGSD=$!
    PIDS+=("$XSETTINGSD")
    wait_until 20 xsettings_owner_set || fail "$name: xsettingsd did not take the XSETTINGS selection"
  fi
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
  xdotool mousemove 1800 1206
  sleep 0.3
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
  pass "$name: the full-screen capture is 3840x2160"

  stop_app
  stop_xsettingsd
}

# The card's window is 320x296 logical pixels, placed and shown.
wait_qao_card_scaled() {
  local want_w want_h
  want_w=$(awk -v s="$1" 'BEGIN { printf "%d", 320 * s + 0.5 }')
  want_h=$(awk -v s="$1" 'BEGIN { printf "%d", 296 * s + 0.5 }')
  local qao
  wait_window qao 30 '^Morvane QAO$' || return 1
  [ "$WW $WH" = "$want_w $want_h" ] || { echo "the card's window is ${WW}x$WH, not ${want_w}x$want_h" >&2; return 1; }
  [ $((WX + WW)) -le "$SCREEN_W" ] && [ $((WY + WH)) -le "$SCREEN_H" ] || { echo "the card at +$WX+$WY is off the screen" >&2; return 1; }
}

CASES=("scale 2 with Xft.dpi 192|2|192|2|-" "GDK_SCALE=2|2|-|-|2" "Xft.dpi 192|2|192|-|-" "Xft.dpi 144|1.5|144|-|-")
for c in "${CASES[@]}"; do
  IFS='|' read -r name s dpi xs gdk <<<"$c"
  [ -z "${HIDPI_ONLY:-}" ] || [ "$HIDPI_ONLY" = "$name" ] || continue
  run_case "$name" "$s" "$dpi" "$xs" "$gdk"
done
