#!/usr/bin/env bash
# Runs tray_menu_test.sh's round (a capture from the hotkey, then "Capture Area" from xfce4-panel's tray menu:
# no menu pixels in the frozen screen, the crosshair at the pointer) ROUNDS times (20 unless set) in one app,
# under each desktop named (xfwm4 with its compositor on and off unless given: xfwm4-on, xfwm4-off,
# metacity). Not part of the test suite. Prints each desktop's result; the log of a failing one is kept.
# Usage: tray_menu_soak.sh <path of the morvane binary> [desktop...]
set -uo pipefail
HERE=$(dirname "$0")
DESKTOPS=("${@:2}")
[ "${#DESKTOPS[@]}" -gt 0 ] || DESKTOPS=(xfwm4-off xfwm4-on)
status=0
for desktop in "${DESKTOPS[@]}"; do
  log=$(mktemp "/tmp/morvane-tray-menu-soak-$desktop-XXXXXX.log")
  if TEST_ENV_WM=${desktop%%-*} TEST_ENV_COMPOSITOR=${desktop#*-} TRAY_MENU_ROUNDS=${ROUNDS:-20} E2E_BUDGET=1800 \
    bash "$HERE/tray_menu_test.sh" "$1" >"$log" 2>&1; then
    echo "$desktop: $(grep -c 'frozen screen holds no menu pixels' "$log") rounds passed"
    rm -f "$log"
  else
    echo "$desktop: FAILED after $(grep -c 'frozen screen holds no menu pixels' "$log") rounds: $(grep -m1 FAIL "$log") (log: $log)"
    status=1
  fi
done
exit $status
