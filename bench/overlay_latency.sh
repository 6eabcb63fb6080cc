#!/usr/bin/env bash
# PrintScreen to the frozen screen shown, measured from outside the app as a user sees it: a private X
# server (Xvfb + openbox) per screen size, the real binary, the key sent through XTest and the screen read
# back until the frozen pixels show under the overlay's dimming (bench/overlay_probe.cpp). Cold = the first
# press after the app started (and went quiet), warm = the presses after it. Each size runs a desktop-like
# screen (windows, panels, text: the page bridge deflates it) and a noise screen (incompressible), and
# beside the app a bare native GTK window that shows the same frozen pixels (bench/frozen_window.cpp), in
# the same run. The painted screen alternates between two variants, so a stale frame never counts as shown.
# Usage: bench/overlay_latency.sh [build-dir]   (OVERLAY_SIZES="1920x1080 3840x2160", OVERLAY_STARTS=3,
#        OVERLAY_WARM=4: app starts per case and warm presses per start; OVERLAY_TRACE=1: the app runs with
#        MORVANE_TRACE and the report adds, per case, the median time from the key to each step it logged;
#        OVERLAY_PROBE=fb (default) reads the X server's framebuffer directly, =x reads it through X
#        requests, which queue behind the other clients' requests and report late: see overlay_probe.cpp;
#        OVERLAY_LOGS=<dir> keeps each case's presses and trace lines there)
set -euo pipefail
BUILD=$(readlink -f "${1:-build}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SIZES=${OVERLAY_SIZES:-1920x1080 3840x2160}
STARTS=${OVERLAY_STARTS:-3}
WARM=${OVERLAY_WARM:-4}
PROBE=$BUILD/bench/overlay_probe
BASE=$BUILD/bench/frozen_window
APP=$BUILD/src/morvane
TIMEOUT_MS=${OVERLAY_TIMEOUT_MS:-60000}
TRACE=${OVERLAY_TRACE:-0}
PROBE_MODE=${OVERLAY_PROBE:-fb}

T=$(mktemp -d /tmp/morvane-overlay-bench-XXXXXX)
trap 'rm -rf "$T"' EXIT

# shellcheck source=lib.sh
source "$ROOT/bench/lib.sh"

# A desktop-like screen: a gradient, panels, overlapping windows with title bars and lines of text.
desktop_image() {
  local out=$1 w=$2 h=$3 variant=$4 i l x y
  local gradient=('#2f5d8a-#16283a' '#6a3d7a-#2a1a3a')
  local args=(-size "${w}x${h}" "gradient:${gradient[variant]}" -fill '#e9e9ec' -draw "rectangle 0,0 $w,$((h / 40))")
  for i in 0 1 2 3 4 5; do
    x=$(( (i * w / 7 + variant * w / 13) % (w * 2 / 3) ))
    y=$(( h / 20 + (i * h / 9 + variant * h / 17) % (h / 2) ))
    args+=(-stroke '#888888' -fill '#fafafa' -draw "rectangle $x,$y $((x + w / 3)),$((y + h / 3))"
           -stroke none -fill '#d7dbe0' -draw "rectangle $x,$y $((x + w / 3)),$((y + 28))" -fill '#333333' -pointsize 14)
    for ((l = 1; l <= h / 3 / 20 - 2; l++)); do
      args+=(-annotate "+$((x + 12))+$((y + 40 + l * 20))" "Window $i, line $l: the quick brown fox jumps over the lazy dog $((l * 37 + variant))")
    done
  done
  # A task bar along the bottom, where the overlay's toolbar comes.
  args+=(-fill '#d8dadf' -draw "rectangle 0,$((h - 120)) $w,$h")
  convert "${args[@]}" -depth 8 "$out"
}
noise_image() { convert -size "$2x$3" xc:gray -seed $((7 + $4)) +noise Random -alpha off -depth 8 "$1"; }

# The root window's background (display answers an error status even when it has painted it).
paint() { display -window root "$1" 2>/dev/null || true; }

# One case on the current display: <app|base> <screen kind> <w> <h>; appends to $T/<who>-<kind>-{cold,warm}
# and counts black frames in $T/<who>-<kind>-black.
run_case() {
  local who=$1 kind=$2 w=$3 h=$4 s i pid out rc ms black first toolbar mapped key_at lost what variant=0 key=Print
  local log=$T/$who.log
  for ((s = 0; s < STARTS; s++)); do
    paint "$T/$kind-$variant.ppm"
    if [ "$who" = app ]; then
      bench_start_app overlay "$TRACE" "$log" "$T/trace-$kind.log"
      pid=$APP_PID
    else
      "$BASE" "$key" >"$T/base.out" 2>>"$log" &
      pid=$!
      test_env_wait 30 grep -q ready "$T/base.out" || { echo "overlay bench: the baseline did not start" >&2; exit 1; }
    fi
    wait_quiet "$pid"
    for ((i = 0; i <= WARM; i++)); do
      variant=$(( 1 - variant ))
      paint "$T/$kind-$variant.ppm"
      rc=0
      out=$("$PROBE" "$key" "$TIMEOUT_MS" $([ "$who" = app ] && echo --toolbar --drag) "${PROBE_FB[@]}" "${X_WAIT[@]}" 2>>"$log") || rc=$?
      if [ "$rc" != 0 ] && [ "$rc" != 3 ]; then echo "overlay bench: $who $kind ${w}x$h press $i failed" >&2; tail -n 20 "$log" >&2; exit 1; fi
      read -r ms black first toolbar mapped key_at lost dragged xwait undimmed <<<"$out"
      # A press that timed out counts with the time limit (its median is then a lower bound).
      if [ "$rc" = 3 ]; then
        echo "$i" >>"$T/$who-$kind-timeout"
        [ "${ms%.*}" -lt 0 ] && ms=$TIMEOUT_MS
        [ "${dragged%.*}" -lt 0 ] && dragged=$TIMEOUT_MS
      fi
      if [ "$i" = 0 ]; then what=cold; else what=warm; fi
      echo "$ms" >>"$T/$who-$kind-$what"
      [ "$who" = app ] && echo "$toolbar" >>"$T/$who-$kind-$what-toolbar"
      [ "$who" = app ] && echo "$dragged" >>"$T/$who-$kind-$what-drag"
      [ "${#X_WAIT[@]}" -gt 0 ] && echo "$xwait" >>"$T/$who-$kind-$what-xwait"
      echo "$mapped" >>"$T/$who-$kind-$what-mapped"
      [ "$who" = app ] && echo "$key_at $what" >>"$T/presses-$kind"
      [ "$black" -gt 0 ] && echo "$i $ms $first" >>"$T/$who-$kind-black"
      [ "${lost:-0}" -gt 0 ] && echo "$i $ms $lost" >>"$T/$who-$kind-lost"
      [ "${undimmed:-0}" -gt 0 ] && echo "$i $ms $undimmed" >>"$T/$who-$kind-undimmed"
      [ "$who" = app ] && wait_quiet "$pid"
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# From the presses (<key time> <cold|warm>) and the app's "[trace] <ms> <step>" lines, both on
# CLOCK_MONOTONIC: per cold/warm, the median and max of (first time of the step after a key - the key), in
# the order of the medians.
trace_breakdown() {
  awk -v title="$3" '
    FNR == NR { key[++n] = $1; what[n] = $2; next }
    $1 == "[trace]" {
      t = $2; step = $3; for (f = 4; f <= NF; f++) step = step " " $f
      p = 0; for (i = 1; i <= n; i++) if (key[i] <= t) p = i
      if (p == 0 || (p SUBSEP step) in seen) next
      seen[p, step] = 1
      k = what[p] SUBSEP step
      if (!(k in count)) order[++steps] = k
      v[k, ++count[k]] = t - key[p]
    }
    END {
      for (s = 1; s <= steps; s++) {
        k = order[s]; c = count[k]
        for (i = 1; i <= c; i++) a[i] = v[k, i]
        for (i = 2; i <= c; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
        med[k] = (c % 2) ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2; mx[k] = a[c]
      }
      for (pass = 0; pass < 2; pass++) {
        w = pass ? "warm" : "cold"
        printf "  %s %s: key to each step (median, max, n)\n", title, w
        m = 0
        for (s = 1; s <= steps; s++) { split(order[s], parts, SUBSEP); if (parts[1] == w) list[++m] = order[s] }
        for (i = 2; i <= m; i++) { x = list[i]; for (j = i - 1; j >= 1 && med[list[j]] > med[x]; j--) list[j + 1] = list[j]; list[j + 1] = x }
        for (i = 1; i <= m; i++) { split(list[i], parts, SUBSEP); printf "    %8.1f ms (max %8.1f, n=%d)  %s\n", med[list[i]], mx[list[i]], count[list[i]], parts[2] }
        delete list
      }
    }' "$1" "$2"
}

# One figure of a case: "median (max)" of a file of numbers, or "-" when it is empty or absent.
figure() {
  [ -s "$1" ] || { echo "-"; return; }
  awk -v m="$(median <"$1")" -v x="$(maximum <"$1")" 'BEGIN { printf "%.1f (%.1f)", m, x }'
}

report() {
  local size=$1 kind what a b f
  for kind in desktop noise; do
    for what in cold warm; do
      f=$T/app-$kind-$what
      a=$(median <"$f"); b=$(median <"$T/base-$kind-$what")
      printf '| %s %s | %s | %s | %s | %s | %.2f | %s | %s | %s | %s | %s | %s (%s) |\n' \
        "$size" "$kind" "$([ "$what" = cold ] && echo first || echo later)" "$(wc -l <"$f")" "$(figure "$f")" \
        "$(figure "$T/base-$kind-$what")" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')" "$(figure "$f-toolbar")" \
        "$(figure "$f-drag")" "$(awk -v m="$(median <"$f-drag")" -v x="$(maximum <"$f-drag")" 'BEGIN { printf "%.2f", x / m }')" \
        "$(figure "$f-xwait")" "$(figure "$T/base-$kind-$what-xwait")" \
        "$(median <"$f-mapped")" "$(median <"$T/base-$kind-$what-mapped")"
    done
    # What does not fit a row follows the table.
    {
      [ -s "$T/app-$kind-timeout" ] && echo "- $size $kind: $(wc -l <"$T/app-$kind-timeout") presses did not show the frozen screen or take the drag within $TIMEOUT_MS ms (counted as $TIMEOUT_MS)"
      [ "$TRACE" = 1 ] && trace_breakdown "$T/presses-$kind" "$T/trace-$kind.log" "$size $kind"
      [ -s "$T/app-$kind-black" ] && echo "- $size $kind: black frames seen before the frozen screen in $(wc -l <"$T/app-$kind-black") presses (press ms first-black-ms): $(tr '\n' ';' <"$T/app-$kind-black")"
      [ -s "$T/app-$kind-lost" ] && echo "- $size $kind: the frozen screen gave way to another frame before the page was ready in $(wc -l <"$T/app-$kind-lost") presses (press ms polls): $(tr '\n' ';' <"$T/app-$kind-lost")"
      [ -s "$T/app-$kind-undimmed" ] && echo "- $size $kind: the frozen screen showed without its dimming before the page was ready in $(wc -l <"$T/app-$kind-undimmed") presses (press ms polls): $(tr '\n' ';' <"$T/app-$kind-undimmed")"
    } >>"$T/notes"
    if [ -n "${OVERLAY_LOGS:-}" ]; then
      mkdir -p "$OVERLAY_LOGS"
      cp "$T/presses-$kind" "$OVERLAY_LOGS/"
      cp "$T/app.log" "$OVERLAY_LOGS/app-$kind-${size}.log"
      [ -f "$T/trace-$kind.log" ] && cp "$T/trace-$kind.log" "$OVERLAY_LOGS/trace-$kind-${size}.log"
    fi
    rm -f "$T"/app-$kind-* "$T"/base-$kind-* "$T/presses-$kind" "$T/trace-$kind.log"
  done
}

X_WAIT=()
[ -x "$BUILD/bench/x_wait_probe" ] && X_WAIT=(--x-wait "$BUILD/bench/x_wait_probe")
# Markdown, as docs/bridge.md quotes it.
echo "PrintScreen to the frozen screen shown under the dimming, to the overlay page's toolbar drawn, to a drag answered (pressed and moved once the toolbar shows), and to the window mapped; the longest X server wait of another client from the key until the page took the drag (the native window: until it showed); ms, median (max); first = first press after start: $STARTS starts, $WARM later presses each; screen read $([ "$PROBE_MODE" = fb ] && echo "from the framebuffer" || echo "through X requests")$([ ${#X_WAIT[@]} -eq 0 ] && echo "; no X wait probe built"):"
echo
echo "| screen | press | n | frozen screen shown | native window | ratio | toolbar drawn | drag answered | drag max/median | longest X wait | native's X wait | mapped (native) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
: >"$T/notes"
for size in $SIZES; do
  w=${size%x*} h=${size#*x}
  for v in 0 1; do
    desktop_image "$T/desktop-$v.ppm" "$w" "$h" "$v"
    noise_image "$T/noise-$v.ppm" "$w" "$h" "$v"
  done
  (
    # A display, session bus and sound server of its own: the sound server of a second environment on
    # the caller's bus would find its D-Bus name taken and not start.
    unset DISPLAY DBUS_SESSION_BUS_ADDRESS
    export TEST_ENV_SCREEN="${w}x${h}x24"
    PROBE_FB=()
    if [ "$PROBE_MODE" = fb ]; then
      FB=$(mktemp -d /dev/shm/morvane-overlay-fb-XXXXXX)
      export TEST_ENV_XVFB_ARGS="-fbdir $FB"
      PROBE_FB=(--fb "$FB/Xvfb_screen0")
    fi
    # shellcheck source=../scripts/test-env.sh
    source "$ROOT/scripts/test-env.sh"
    start_test_env
    [ "$PROBE_MODE" = fb ] && trap 'stop_test_env; rm -rf "$FB"' EXIT
    export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache
    rm -rf "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    DATA=$XDG_DATA_HOME/com.kelto.morvane
    mkdir -p "$DATA"
    cat >"$DATA/settings.json" <<JSON
{"autostartInitialized": true, "autoCopy": false, "shortcuts": {"area": "PrintScreen"}}
JSON
    for kind in desktop noise; do
      run_case app "$kind" "$w" "$h"
      run_case base "$kind" "$w" "$h"
    done
    report "${w}x$h"
  )
done
if [ -s "$T/notes" ]; then
  echo
  cat "$T/notes"
fi
