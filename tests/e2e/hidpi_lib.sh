# Sourced by the HiDPI end-to-end scripts after lib.sh's e2e_setup: the desktop settings that scale a
# session (X resources, an XSETTINGS manager, GDK_SCALE), the checks of saved captures against the
# painted screen, and the steps of a case whose scale is S (named NAME in failures). Sets SHOTS, the
# captures folder.
# shellcheck shell=bash
SHOTS=$T/shots

count_shots() { { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' 2>/dev/null || true; } | wc -l; }
shots_at_least() { [ "$(count_shots)" -ge "$1" ]; }
count_gifs() { { find "$SHOTS" -maxdepth 1 -name 'Recording *.gif' 2>/dev/null || true; } | wc -l; }
gifs_at_least() { [ "$(count_gifs)" -ge "$1" ]; }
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
# The window owning the XSETTINGS selection (0 for none).
xsettings_owner() {
  python3 - <<'PY' 2>/dev/null
import ctypes, ctypes.util
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
d = x.XOpenDisplay(None)
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
print(x.XGetSelectionOwner(d, x.XInternAtom(d, b"_XSETTINGS_S0", 0)))
PY
}
xsettings_owner_set() { local o; o=$(xsettings_owner) && [ -n "$o" ] && [ "$o" != 0 ]; }
# The manager's settings as its clients read them: its window's property.
xsettings_now() { local o; o=$(xsettings_owner) && xprop -id "$o" _XSETTINGS_SETTINGS 2>/dev/null; }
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

# $1 CSS pixels in device pixels at the case's scale S, rounded.
dev() { awk -v s="$S" -v v="$1" 'BEGIN { printf "%d", v * s + (v < 0 ? -0.5 : 0.5) }'; }

# Starts the app hidden and waits for its tray item (ITEM), a new line of the watcher's list ($T/items,
# which the script's start_watcher appends to).
start_app_for_case() {
  local before
  before=$(wc -l <"$T/items")
  start_app --hidden
  wait_app_ready
  item_added() { [ "$(wc -l <"$T/items")" -gt "$before" ]; }
  wait_until 30 item_added || fail "$NAME: the tray item did not register"
  ITEM=$(tail -n 1 "$T/items")
}

# The overlay is on the screen and has drawn its toolbar, 28 CSS pixels above the bottom, 42 high.
wait_overlay_drawn() {
  wait_until 20 visible_named '^Morvane Capture$' || fail "$NAME: $1 did not open the capture overlay"
  local crop="20x3+$((SCREEN_W / 2 - 10))+$((SCREEN_H - $(dev 70) + 1))"
  wait_until 90 flat_grey_at "$crop" || fail "$NAME: the overlay never drew its toolbar at $crop"
}
drag() {
  xdotool mousemove "$1" "$2"
  wait_until 10 pointer_at "$1" "$2" || fail "$NAME: the pointer did not move to $1,$2"
  xdotool mousedown 1 mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2)) mousemove "$3" "$4"
  wait_until 10 pointer_at "$3" "$4" || fail "$NAME: the drag did not reach $3,$4"
  sleep 0.2
  xdotool mouseup 1
}
