#!/usr/bin/env bash
# Cold start of the binary to its main window mapped, median of several runs, against a bare GTK window and
# a GTK window with an empty WebKit page started in the same run (interleaved, same display).
# Usage: bench/startup.sh [build-dir] (under `make bench`, or standalone: it then starts its own display)
set -euo pipefail
BUILD=$(readlink -f "${1:-build}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${STARTUP_RUNS:-9}
PROBE=$BUILD/bench/startup_probe
BARE=$BUILD/bench/bare_window
APP=$BUILD/src/morvane

if [ -z "${DISPLAY:-}" ]; then
  source "$ROOT/scripts/test-env.sh"
  start_test_env
fi
T=$(mktemp -d /tmp/morvane-bench-XXXXXX)
trap 'rm -rf "$T"; declare -F stop_test_env >/dev/null && [ -n "${TEST_ENV_DIR:-}" ] && stop_test_env; true' EXIT
export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache XDG_RUNTIME_DIR=$T/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
measure() {  # one run: prints milliseconds
  local out
  out=$("$PROBE" 30000 "$@" 2>>"$T/probe.log") || { echo "startup probe failed for $*" >&2; cat "$T/probe.log" >&2; exit 1; }
  echo "${out%% *}"
}

# One unmeasured start of each: the first run of the app writes its autostart entry and settings, and the
# system's file caches fill, so every measured run starts from the same state.
measure "$APP" >/dev/null
measure "$BARE" >/dev/null
measure "$BARE" --webview >/dev/null
: >"$T/app" ; : >"$T/bare" ; : >"$T/webview"
for ((i = 0; i < RUNS; i++)); do
  measure "$APP" >>"$T/app"
  measure "$BARE" >>"$T/bare"
  measure "$BARE" --webview >>"$T/webview"
done
app=$(median <"$T/app")
bare=$(median <"$T/bare")
webview=$(median <"$T/webview")
awk -v a="$app" -v b="$bare" -v w="$webview" -v n="$RUNS" 'BEGIN {
  printf "startup to main window mapped, median of %d runs:\n", n
  printf "  morvane                 %8.1f ms\n", a
  printf "  bare GTK window         %8.1f ms   morvane / bare      = %.2f\n", b, a / b
  printf "  GTK window + WebKit     %8.1f ms   morvane / webkit    = %.2f\n", w, a / w
}'
