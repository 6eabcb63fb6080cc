#!/usr/bin/env bash
# The real binary under the test display, in a temporary HOME: the main window appears, --hidden keeps it
# hidden, closing it hides it and the process stays, a second launch brings it forward and exits 0, and
# SIGTERM ends the process with exit code 0.
# Usage: app_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup app "$1"

visible_main_window() { xdotool search --all --onlyvisible --pid "$1" --name '^Morvane$' 2>/dev/null | on_screen | head -n 1 || true; }
has_visible_main_window() { [ -n "$(visible_main_window "$1")" ]; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
not_viewable() { ! viewable "$1"; }
normal_state() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: Normal"; }
iconic_state() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: Iconic"; }
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# A second launch must hand over and end by itself with exit code 0.
second_launch() {
  local rc=0
  timeout 20 "$BIN" "$@" >>"$T/second.log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || fail "second launch $* exited with $rc"
}

# ---- first start: the main window appears, log-in start is set up once
start_app
wait_window WID 30 '^Morvane$' || fail "the main window did not appear"
[ "$WW" -eq 640 ] && [ "$WH" -eq 600 ] || fail "main window is not 640x600: ${WW}x${WH}"
x=$WX
y=$WY
screen=$(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
read -r sw sh <<<"$screen"
# Centred on the screen (the frame's title bar shifts it down a little).
(( x >= (sw - 640) / 2 - 10 && x <= (sw - 640) / 2 + 10 && y >= (sh - 600) / 2 - 10 && y <= (sh - 600) / 2 + 60 )) ||
  fail "main window is not centred: at $x,$y on ${sw}x${sh}"
pass "main window shown, 640x600, centred"

entry=$XDG_CONFIG_HOME/autostart/com.kelto.morvane.desktop
[ -f "$entry" ] || fail "no autostart entry at $entry"
grep -qx "Exec=$BIN --hidden" "$entry" || fail "autostart Exec line: $(grep Exec "$entry")"
grep -q '"autostartInitialized": *true' "$XDG_DATA_HOME/com.kelto.morvane/settings.json" ||
  fail "autostartInitialized not saved"
pass "autostart entry written on the first run"

# ---- closing hides the window; the process stays
wmctrl -i -c "$WID"
wait_until 10 not_viewable "$WID" || fail "closing did not hide the main window"
sleep 0.5
kill -0 "$APP" 2>/dev/null || fail "the process ended when its window was closed"
xwininfo -id "$WID" >/dev/null 2>&1 || fail "the main window was destroyed instead of hidden"
pass "closing hides the main window and the process stays"

# ---- a second launch brings it forward and exits 0
second_launch
wait_until 10 viewable "$WID" || fail "a second launch did not show the main window"
wait_until 5 active_is "$WID" || fail "a second launch did not focus the main window"
pass "second launch shows and focuses the main window"

xdotool windowminimize "$WID"
wait_until 10 iconic_state "$WID" || fail "the window manager did not minimise the window"
second_launch
wait_until 10 normal_state "$WID" || fail "a second launch did not restore the minimised window"
wait_until 10 viewable "$WID" || fail "the restored window is not viewable"
pass "second launch restores a minimised main window"

wmctrl -i -c "$WID"
wait_until 10 not_viewable "$WID" || fail "closing did not hide the main window"
second_launch --hidden
sleep 1
not_viewable "$WID" || fail "a second launch with --hidden showed the main window"
pass "second launch with --hidden changes nothing"

stop_app
pass "SIGTERM exits 0"

# ---- a start with --hidden leaves the main window hidden until asked
start_app --hidden
wait_until 30 test -S "$XDG_RUNTIME_DIR/com.kelto.morvane/instance.sock" || fail "the instance socket did not appear"
wait_until 30 bash -c "xdotool search --pid $APP --name '^Morvane$' >/dev/null 2>&1" || fail "no main window was created"
sleep 2
has_visible_main_window "$APP" && fail "--hidden showed the main window"
second_launch
wait_until 10 has_visible_main_window "$APP" || fail "a second launch did not show the hidden main window"
pass "--hidden keeps the main window hidden until a second launch"
stop_app
pass "SIGTERM exits 0 again"
