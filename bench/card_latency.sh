#!/usr/bin/env bash
# The quick-access card after a capture, measured from outside the app as a user sees it: a private X
# server (Xvfb + openbox) whose framebuffer is read directly (bench/card_probe.cpp), the real binary, an
# area capture (PrintScreen and a drag for the first after start, then the same area again with
# Ctrl+Alt+PrintScreen, as a user repeats it), and the time from the capture's file written to the card's
# first pixels. The desktop is one flat colour per capture, so every frame from the file on is watched
# for the card of the capture before (its thumbnail is the colour before). The peer, in the same run: a bare
# GTK window at the card's place, shown when a file arrives in the folder (bench/card_window.cpp).
# Usage: bench/card_latency.sh [build-dir]   (CARD_STARTS=3 app starts, CARD_WARM=4 repeated captures per
#        start, CARD_TRACE=1: the app runs with MORVANE_TRACE and CARD_LOGS=<dir> keeps its lines)
set -euo pipefail
BUILD=$(readlink -f "${1:-build}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
STARTS=${CARD_STARTS:-3}
WARM=${CARD_WARM:-4}
APP=$BUILD/src/morvane
PROBE=$BUILD/bench/card_probe
PEER=$BUILD/bench/card_window
# shellcheck source=lib.sh
source "$ROOT/bench/lib.sh"
bench_require_built card "$APP" "$PROBE" "$PEER"
bench_scratch card fb

# The card: 280 px wide, 16 px inside the bottom-right corner of its 320 x 296 window, which sits 12 px
# inside the screen's corner; the box is the card's column of the window.
BOX="280x280+1612+772"
# One flat colour per capture, none of them a grey of the card's theme, and none that the card's blue
# buttons pass near as they fade in over the colour after it (blue before red counted stale frames).
COLOURS=(c83232 3278dc 32a032 b43cc8 dca000)

(
  bench_start_display "$FB"
  bench_private_home "$T"
  SHOTS=$T/shots
  mkdir -p "$SHOTS"
  # A card that stays until the next capture takes it away.
  cat >"$DATA/settings.json" <<JSON
{"saveLocation": "$SHOTS", "autostartInitialized": true, "autoCopy": false, "qaoDuration": 60000}
JSON
  colour_at() {  # <x> <y>: the screen's pixel as RRGGBB
    import -window root -crop "1x1+$1+$2" +repage -depth 8 txt:- 2>/dev/null | grep -oE '#[0-9A-Fa-f]{6}' | head -n 1 | tr -d '#' | tr 'A-F' 'a-f'
  }
  painted() { [ "$(colour_at 960 300)" = "$1" ]; }
  dimmed() { [ "$(colour_at 960 300)" != "$1" ]; }
  pointer_at() { [ "$(xdotool getmouselocation 2>/dev/null | grep -oE 'x:[0-9]+ y:[0-9]+')" = "x:$1 y:$2" ]; }
  paint() {
    xsetroot -solid "#$1"
    test_env_wait 10 painted "$1" || { echo "card bench: the desktop did not turn $1" >&2; exit 1; }
  }

  # One capture: <first|warm> <colour index>; appends "<card ms> <key to file ms> <stale polls>".
  capture_once() {
    local what=$1 i=$2 colour stale out
    colour=${COLOURS[i % ${#COLOURS[@]}]}
    stale=${COLOURS[(i + ${#COLOURS[@]} - 1) % ${#COLOURS[@]}]}
    paint "$colour"
    if [ "$what" = first ]; then
      "$PROBE" --fb "$FB/Xvfb_screen0" --dir "$SHOTS" --box "$BOX" --background "$colour" --stale "$stale" \
        --key Print >"$T/probe.out" 2>>"$T/probe.log" &
      local probe=$!
      test_env_wait 30 dimmed "$colour" || { echo "card bench: PrintScreen opened no overlay" >&2; exit 1; }
      xdotool mousemove 100 100
      test_env_wait 10 pointer_at 100 100
      xdotool mousedown 1 mousemove 400 300 mousemove 700 500
      test_env_wait 10 pointer_at 700 500
      sleep 0.3  # the page takes the last motion before the release
      xdotool mouseup 1
      wait "$probe" || true
      out=$(cat "$T/probe.out")
    else
      out=$("$PROBE" --fb "$FB/Xvfb_screen0" --dir "$SHOTS" --box "$BOX" --background "$colour" --stale "$stale" \
        --key Control_L+Alt_L+Print 2>>"$T/probe.log") || true
    fi
    echo "$out" >>"$T/app-$what"
  }

  n=0
  for ((s = 0; s < STARTS; s++)); do
    bench_start_app card "${CARD_TRACE:-0}"
    pid=$APP_PID
    wait_quiet "$pid"
    xdotool mousemove 960 540
    for ((i = 0; i <= WARM; i++)); do
      capture_once "$([ "$i" = 0 ] && echo first || echo warm)" "$n"
      n=$((n + 1))
      wait_quiet "$pid"
    done
    bench_stop_app
  done

  # The peer: shown when the probe writes a file, on the same desktop.
  for ((i = 0; i < STARTS * (WARM + 1); i++)); do
    paint "${COLOURS[i % ${#COLOURS[@]}]}"
    "$PEER" "$SHOTS" 1612 772 280 280 >"$T/peer.log" 2>&1 &
    peer=$!
    test_env_wait 10 grep -q ready "$T/peer.log"
    sleep 0.3
    "$PROBE" --fb "$FB/Xvfb_screen0" --dir "$SHOTS" --box "$BOX" --background "${COLOURS[i % ${#COLOURS[@]}]}" \
      --write >>"$T/peer" 2>>"$T/probe.log" || true
    kill "$peer" 2>/dev/null || true
    wait "$peer" 2>/dev/null || true
  done

  col() { awk -v c="$1" '{ print $c }'; }
  peer=$(col 1 <"$T/peer" | median)
  # Markdown, as docs/main-and-qao-pages.md quotes it.
  echo "The quick-access card: from the capture's file written to the card's first pixels (first = the first capture after start; $STARTS starts, $WARM repeated captures each), beside a bare GTK window shown when a file arrives (median of $(wc -l <"$T/peer")), and the frames that showed the card of the capture before:"
  echo
  echo "| capture | n | file to the card's first pixels, median (max) | peer (native window) | ratio | key to file | stale frames | no card |"
  echo "|---|---|---|---|---|---|---|---|"
  for what in first warm; do
    f=$T/app-$what
    [ -s "$f" ] || continue
    awk -v w="$([ "$what" = first ] && echo "first after start" || echo repeated)" -v n="$(wc -l <"$f")" \
      -v c="$(col 1 <"$f" | median)" -v cm="$(col 1 <"$f" | maximum)" \
      -v k="$(col 2 <"$f" | median)" -v st="$(col 3 <"$f" | awk '{ s += $1 } END { print s + 0 }')" \
      -v miss="$(col 1 <"$f" | awk '$1 < 0 { m++ } END { print m + 0 }')" -v p="$peer" 'BEGIN {
      printf "| %s | %d | %.0f ms (%.0f) | %.1f ms | %.1f | %.0f ms | %d | %d |\n",
        w, n, c, cm, p, (p > 0 ? c / p : 0), k, st, miss
    }'
  done
  if [ -n "${CARD_LOGS:-}" ]; then
    mkdir -p "$CARD_LOGS"
    cp "$T"/app-* "$T"/peer "$T"/probe.log "$CARD_LOGS/" 2>/dev/null || true
    [ -f "$T/trace.log" ] && cp "$T/trace.log" "$CARD_LOGS/"
  fi
)
