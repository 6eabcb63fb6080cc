#!/usr/bin/env bash
# The settings window in the real binary: opened from the main window's gear; the capture format and the
# theme changed from the keyboard are saved to settings.json and taken by the next capture and the page; a
# shortcut rebound in the key recorder starts its capture while the old key no longer does; launch at login
# writes the autostart entry and "Keep history forever" is saved; a change made just before the window
# closes is still saved; a recorder left listening when the window closes leaves the shortcuts working.
# Usage: settings_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup settings "$1"
SHOTS=$T/shots
SETTINGS=$DATA/settings.json
write_settings "$SHOTS" '"qaoDuration": 2000'

saved() { grep -qE "$1" "$SETTINGS"; }
count_shots() { find "$SHOTS" -maxdepth 1 -name "Screenshot *.$1" 2>/dev/null | wc -l; }
shots_at_least() { [ "$(count_shots "$1")" -ge "$2" ]; }
window_of() { xdotool search --all --onlyvisible --pid "$APP" --name "$1" 2>/dev/null | head -n 1 || true; }
has_window() { [ -n "$(window_of "$1")" ]; }
# One pixel of a window as "#RRGGBB" (what the screen shows there).
pixel() { import -window "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null | grep -oE '#[0-9A-Fa-f]{6}' | head -n 1; }
keys() { xdotool key --delay 60 "$@"; }

start_app
wait_app_started
wait_until 30 has_window '^Morvane$' || fail "no main window"
MAIN=$(window_of '^Morvane$')
# The header is drawn when its bar differs from the page below it.
header_drawn() { [ -n "$(pixel "$MAIN" 320 28)" ] && [ "$(pixel "$MAIN" 320 28)" != "$(pixel "$MAIN" 320 300)" ]; }
wait_until 30 header_drawn || fail "the main page did not draw its header"
# The first-run welcome holds the focus on its "Get started": dismiss it.
xdotool windowfocus "$MAIN"
sleep 0.5
xdotool key Return

# ---- the gear opens the settings window
read -r _ width < <(xdotool getwindowgeometry "$MAIN" | awk '/Geometry/ {split($2, s, "x"); print "x", s[1]}')
xdotool mousemove --window "$MAIN" $((width - 32)) 28 click 1
wait_until 30 has_window '^Morvane .* Settings$' || fail "the gear did not open the settings window"
SET=$(window_of '^Morvane .* Settings$')
# Loaded when the navigation column stands apart from the content beside it ("Loading…" is one colour).
page_drawn() { [ -n "$(pixel "$SET" 90 400)" ] && [ "$(pixel "$SET" 90 400)" != "$(pixel "$SET" 450 400)" ]; }
wait_until 30 page_drawn || fail "the settings page did not draw"
xdotool windowfocus "$SET"
pass "the gear opens the settings window"

# ---- General: the seven tabs, "Change…", "Reset" (a folder is set), PNG, JPEG
keys Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
wait_until 10 saved '"defaultFormat": *"jpeg"' || fail "JPEG was not saved: $(cat "$SETTINGS")"
xdotool key ctrl+Print
wait_until 20 shots_at_least jpg 1 || fail "the next capture is not a JPEG: $(ls "$SHOTS" 2>&1)"
[ "$(identify -format '%m' "$(find "$SHOTS" -name 'Screenshot *.jpg' | head -n 1)")" = JPEG ] || fail "the .jpg file is no JPEG"
[ "$(count_shots png)" -eq 0 ] || fail "a PNG was written as well"
pass "JPEG saved to settings.json and taken by the next capture"

# ---- Appearance: back to its tab, then along the cards to Carbon
xdotool windowfocus "$SET"
keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
keys Tab Tab Tab Tab Tab Tab Tab Tab Tab space
wait_until 10 saved '"theme": *"carbon"' || fail "the theme was not saved: $(cat "$SETTINGS")"
carbon() { [ "$(pixel "$SET" 700 580)" = "#000000" ]; }
wait_until 10 carbon || fail "the settings window did not turn Carbon: $(pixel "$SET" 700 580)"
# The main window lies under the settings window: raise it to look, then give the focus back.
xdotool windowraise "$MAIN"
# Its header bar, light under the system theme here, turns dark.
dark() { local h=${1#\#}; [ -n "$h" ] && [ $((16#${h:0:2})) -lt 64 ] && [ $((16#${h:2:2})) -lt 64 ] && [ $((16#${h:4:2})) -lt 64 ]; }
main_carbon() { dark "$(pixel "$MAIN" 320 28)"; }
wait_until 10 main_carbon || fail "the main window did not turn Carbon: $(pixel "$MAIN" 320 28)"
xdotool windowraise "$SET"
xdotool windowfocus "$SET"
sleep 0.3
pass "the Carbon theme is saved and reaches both windows"

# ---- Shortcuts: rebind Capture Fullscreen to Ctrl+F8 in the key recorder
# From the Carbon card back to the Shortcuts tab, then along the tabs to the third recorder.
keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
keys Tab Tab Tab Tab Tab Tab Tab Tab space
keys ctrl+F8
wait_until 10 saved '"fullscreen": *"Ctrl\+F8"' || fail "the new shortcut was not saved: $(cat "$SETTINGS")"
before=$(count_shots jpg)
xdotool key ctrl+F8
wait_until 20 shots_at_least jpg $((before + 1)) || fail "Ctrl+F8 did not capture the screen"
sleep 1.2  # the next capture gets a later second in its name
xdotool key ctrl+Print
sleep 1.5
[ "$(count_shots jpg)" -eq $((before + 1)) ] || fail "the old Ctrl+PrintScreen still captures"
pass "the rebound shortcut captures; the old one no longer does"

# ---- Advanced: launch at login writes the autostart entry; "Keep history forever" stores 0 and 0
# From the third recorder back to the Advanced tab, then its two switches.
xdotool windowfocus "$SET"
AUTOSTART=$XDG_CONFIG_HOME/autostart
entry_written() { [ -n "$(find "$AUTOSTART" -name '*.desktop' 2>/dev/null)" ]; }
entry_written && fail "an autostart entry exists before the switch: $(ls "$AUTOSTART")"
keys shift+Tab shift+Tab shift+Tab shift+Tab space
keys Tab Tab space
wait_until 10 entry_written || fail "launch at login wrote no autostart entry under $AUTOSTART"
grep -q "^Exec=" "$(find "$AUTOSTART" -name '*.desktop' | head -n 1)" || fail "the autostart entry names no program"
keys Tab space
wait_until 10 saved '"retentionDays": *0' || fail "keep history forever was not saved: $(cat "$SETTINGS")"
saved '"retentionMax": *0' || fail "keep history forever kept a count limit: $(cat "$SETTINGS")"
pass "launch at login writes the autostart entry; keep history forever is saved"

# ---- a change made just before the window closes: Reset to defaults, then close at once
# From the second switch back to the Shortcuts tab, then along to "Reset to defaults".
keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
keys Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
wmctrl -c 'Morvane — Settings'
wait_until 10 eval "! has_window '^Morvane .* Settings\$'" || fail "the settings window did not close"
wait_until 10 saved '"fullscreen": *"Ctrl\+PrintScreen"' || fail "the change made before closing was lost: $(cat "$SETTINGS")"
pass "a change made just before closing is saved"

# ---- a recorder still listening when the window closes: the area shortcut works again afterwards
xdotool windowfocus "$MAIN"
xdotool mousemove --window "$MAIN" $((width - 32)) 28 click 1
wait_until 30 has_window '^Morvane .* Settings$' || fail "the gear did not open the settings window again"
SET=$(window_of '^Morvane .* Settings$')
wait_until 30 page_drawn || fail "the settings page did not draw again"
xdotool windowfocus "$SET"
keys Tab Tab space              # the Shortcuts tab
keys Tab Tab Tab Tab Tab Tab    # the area recorder
window_digest() { import -window "$SET" rgb:- 2>/dev/null | md5sum; }
idle=$(window_digest)
keys space                      # it listens ("Press keys…"), the global shortcuts set aside
listening() { [ "$(window_digest)" != "$idle" ]; }
wait_until 10 listening || fail "the area recorder did not start listening"
wmctrl -c 'Morvane — Settings'
wait_until 10 eval "! has_window '^Morvane .* Settings\$'" || fail "the settings window did not close"
xdotool key Print
wait_until 20 visible_named '^Morvane Capture$' || fail "PrintScreen opened no capture after the window closed while listening"
xdotool key Escape
pass "closing the window while a recorder listens leaves the shortcuts working"

stop_app
