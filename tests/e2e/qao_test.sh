#!/usr/bin/env bash
# The real binary shows the quick-access overlay after a capture, in the configured corner, and the page
# closes its window itself once the configured display time has run out; a new capture shows it again.
# Usage: qao_test.sh <path of the morvane binary>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup qao "$1"
write_settings "$T/shots" '"qaoDuration": 2500, "qaoPosition": "top-left"'

qao_shown() { [ -n "$(first_visible_named '^Morvane QAO$')" ]; }
# Watched by its id: a name search can come back empty while another window (the flash) goes away.
unmapped() { ! xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
now_ms() { date +%s%3N; }

start_app --hidden
wait_app_ready
# The pointer away from the corner: hovering would hold the countdown.
xdotool mousemove 960 900

for round in 1 2; do
  xdotool key ctrl+Print
  wait_until 20 qao_shown || fail "round $round: the quick-access overlay did not open"
  shown=$(now_ms)
  wait_window wid 10 '^Morvane QAO$' || fail "round $round: the quick-access overlay was not placed"
  x=$WX
  y=$WY
  [ "$x" -le 40 ] && [ "$y" -le 40 ] || fail "round $round: overlay at $x,$y, not in the top-left corner"
  pass "round $round: overlay shown at $x,$y"

  wait_until 30 unmapped "$wid" || fail "round $round: the overlay stayed open"
  lasted=$(($(now_ms) - shown))
  # It counts from the page's start, which comes a little after the window is mapped.
  [ "$lasted" -ge 2000 ] || fail "round $round: the overlay closed after $lasted ms, before its 2500 ms"
  pass "round $round: the overlay closed itself after $lasted ms"
done

stop_app
