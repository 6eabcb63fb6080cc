#!/usr/bin/env bash
# The real binary shows the quick-access overlay after a capture, in the configured corner, and the page
# closes its window itself once the configured display time has run out; a new capture shows it again.
# Usage: qao_test.sh <path of the morvane binary>
set -euo pipefail
BIN=$(readlink -f "$1")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)

unset DISPLAY
source "$ROOT/scripts/test-env.sh"
start_test_env

T=$(mktemp -d /tmp/morvane-e2e-qao-XXXXXX)
APP=""
cleanup() {
  [ -n "$APP" ] && kill -KILL "$APP" 2>/dev/null || true
  # Web processes of a killed app may still write their caches for a moment.
  rm -rf "$T" 2>/dev/null || { sleep 1; rm -rf "$T"; } || true
  stop_test_env
}
trap cleanup EXIT

export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache
export XDG_RUNTIME_DIR=$T/run TMPDIR=$T/tmp
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
DATA=$XDG_DATA_HOME/com.kelto.morvane
mkdir -p "$DATA"
cat >"$DATA/settings.json" <<JSON
{"saveLocation": "$T/shots", "autostartInitialized": true, "qaoDuration": 2500, "qaoPosition": "top-left"}
JSON

fail() {
  echo "FAIL: $*" >&2
  [ -f "$T/app.log" ] && { echo "--- app.log" >&2; tail -n 30 "$T/app.log" >&2; }
  exit 1
}
pass() { echo "ok: $*"; }
wait_until() {
  local seconds=$1
  shift
  local i
  for ((i = 0; i < seconds * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
qao_window() { xdotool search --onlyvisible --name '^Morvane QAO$' 2>/dev/null | head -n 1; }
qao_shown() { [ -n "$(qao_window)" ]; }
qao_gone() { [ -z "$(qao_window)" ]; }
now_ms() { date +%s%3N; }

"$BIN" --hidden >>"$T/app.log" 2>&1 &
APP=$!
wait_until 30 test -S "$XDG_RUNTIME_DIR/com.kelto.morvane/instance.sock" || fail "the app did not start"
sleep 1
# The pointer away from the corner: hovering would hold the countdown.
xdotool mousemove 960 900

for round in 1 2; do
  xdotool key ctrl+Print
  wait_until 20 qao_shown || fail "round $round: the quick-access overlay did not open"
  shown=$(now_ms)
  geometry=$(xwininfo -id "$(qao_window)")
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
  [ "$x" -le 40 ] && [ "$y" -le 40 ] || fail "round $round: overlay at $x,$y, not in the top-left corner"
  pass "round $round: overlay shown at $x,$y"

  wait_until 30 qao_gone || fail "round $round: the overlay stayed open"
  lasted=$(($(now_ms) - shown))
  # It counts from the page's start, which comes a little after the window is mapped.
  [ "$lasted" -ge 2000 ] || fail "round $round: the overlay closed after $lasted ms, before its 2500 ms"
  pass "round $round: the overlay closed itself after $lasted ms"
done

kill -TERM "$APP"
rc=0
wait "$APP" || rc=$?
APP=""
[ "$rc" -eq 0 ] || fail "SIGTERM ended the process with exit code $rc"
