# Sourced by the HiDPI end-to-end scripts after lib.sh's e2e_setup: the desktop settings that scale a
# session (X resources, an XSETTINGS manager, GDK_SCALE) and the checks of saved captures against the
# painted screen. Sets SHOTS, the captures folder.
# shellcheck shell=bash
SHOTS=$T/shots

count_shots() { { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' 2>/dev/null || true; } | wc -l; }
shots_at_least() { [ "$(count_shots)" -ge "$1" ]; }
newest_shot() { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-; }
# Whether image $1 equals the rectangle $2 ("WxH+X+Y") of the image $3 (the painted screen unless given)
# pixel for pixel, or within the fuzz $4 (a percentage, for lossy encodings); says where not.
same_as_painted() {
  convert "${3:-$T/painted.png}" -crop "$2" +repage "PNG24:$T/expected.png"
  local diff
  diff=$(compare -fuzz "${4:-0}%" -metric AE "$1" "$T/expected.png" null: 2>&1) || true
  [ "$diff" = 0 ] && return 0
  echo "$(identify -format '%wx%h' "$1" | head -c 40) differs from $(basename "${3:-painted}") $2 in $diff pixels" >&2
  return 1
}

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
# The manager's settings: window scale $1, font dpi $2.
write_xsettings() {
  printf 'Gdk/WindowScalingFactor %s\nGdk/UnscaledDPI %s\nXft/DPI %s\n' "$1" $((96 * 1024)) $(($2 * 1024)) \
    >"$T/xsettingsd.conf"
}

# Sets the desktop up: the Xft.dpi resource $2 (or "-") and an XSETTINGS manager with the window scale $3
# (or "-", none); $1 names the case in a failure.
set_desktop() {
  local name=$1 dpi=$2 xs=$3
  xrdb -remove 2>/dev/null || true
  [ "$dpi" = - ] || echo "Xft.dpi: $dpi" | xrdb -merge
  [ "$xs" != - ] || return 0
  local xft=96
  [ "$dpi" = - ] || xft=$dpi
  write_xsettings "$xs" "$xft"
  xsettingsd -c "$T/xsettingsd.conf" >"$T/xsettingsd.log" 2>&1 &
  XSETTINGSD=$!
  PIDS+=("$XSETTINGSD")
  wait_until 20 xsettings_owner_set || fail "$name: xsettingsd did not take the XSETTINGS selection"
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
