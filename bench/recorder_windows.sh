#!/usr/bin/env bash
# Enter to the recorder toolbar's Stop drawn, and the longest wait of another X client from Enter to the
# saved file, measured from outside the app as a user sees it: a private X server (Xvfb + openbox) whose
# framebuffer is read directly (bench/recorder_probe.cpp), the real binary started from its tray item, a
# drag over the screen, Enter; Stop is clicked two seconds after it showed. x_wait_probe (bench/) asks the
# server a trivial question every millisecond meanwhile; its peer is the same probe on the same server
# while the app sits idle, for as long, just before each recording. First = the first recording of its kind
# after the app started (and went quiet), warm = the ones after it.
# Usage: bench/recorder_windows.sh [build-dir]   (RECORDER_STARTS=1 app start per kind, RECORDER_WARM=2
#        warm recordings per start, RECORDER_KINDS="gif video", RECORDER_TRACE=1: the app runs with
#        MORVANE_TRACE and the trace lines are kept in RECORDER_LOGS=<dir>)
set -euo pipefail
BUILD=$(readlink -f "${1:-build}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
STARTS=${RECORDER_STARTS:-1}
WARM=${RECORDER_WARM:-2}
KINDS=${RECORDER_KINDS:-gif video}
APP=$BUILD/src/morvane
PROBE=$BUILD/bench/recorder_probe
XWAIT=$BUILD/bench/x_wait_probe
WATCHER=$BUILD/tests/e2e_sni_watcher
# shellcheck source=lib.sh
source "$ROOT/bench/lib.sh"
bench_require_built recorder "$APP" "$PROBE" "$XWAIT" "$WATCHER"
bench_scratch recorder fb

# The region: 800 x 450 at 200,150; the controls come centred 13 px below it (Stop sits in the right half
# of the toolbar, left of the 28 px cancel button and the 14 px padding), the border 3 px outside it.
RX=200 RY=150 RW=800 RH=450
BORDER_BOX="${RW}x3+${RX}+$((RY - 3))"
controls_box() {  # <kind>: "W H X Y" of the toolbar
  local w h
  if [ "$1" = video ]; then w=340 h=56; else w=260 h=52; fi
  echo "$w $h $((RX + RW / 2 - w / 2)) $((RY + RH + 13))"
}

(
  bench_start_display "$FB"
  bench_private_home "$T"
  SHOTS=$T/shots
  mkdir -p "$SHOTS"
  cat >"$DATA/settings.json" <<JSON
{"saveLocation": "$SHOTS", "autostartInitialized": true, "autoCopy": false, "qaoDuration": 1500}
JSON
  # A grey noise screen: nothing on it is the danger red the probe looks for, and the overlay's toolbar
  # (one flat grey) stands out from it.
  convert -size 1920x1080 xc:gray -seed 5 +noise Random -colorspace gray -alpha off "PNG24:$T/painted.png"
  display -window root "$T/painted.png" 2>/dev/null || true

  "$WATCHER" "$T/items" >"$T/watcher.log" 2>&1 &
  WATCHER_PID=$!
  test_env_wait 10 grep -q ready "$T/watcher.log" || { echo "recorder bench: the tray watcher did not start" >&2; exit 1; }

  overlay_toolbar_drawn() {
    local stats
    stats=$(import -window root -crop "20x3+950+1010" +repage -format '%[fx:mean] %[fx:standard_deviation]' info: 2>/dev/null) || return 1
    awk -v s="$stats" 'BEGIN { split(s, v, " "); exit !(v[1] > 0.06 && v[2] < 0.05) }'
  }
  red_pixels() {
    import -window root -crop "$1" +repage png:- 2>/dev/null |
      convert png:- -fx '(r>0.85&&g<0.4&&b<0.4)?1:0' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
  }
  panel_drawn() { [ "$(red_pixels "496x44+$((RX + RW / 2 - 248))+$((RY + RH + 12))")" -gt 400 ]; }
  pointer_at() { [ "$(xdotool getmouselocation 2>/dev/null | grep -oE 'x:[0-9]+ y:[0-9]+')" = "x:$1 y:$2" ]; }
  recordings() { find "$SHOTS" -maxdepth 1 -name 'Recording *' | wc -l; }
  saved_more_than() { [ "$(recordings)" -gt "$1" ]; }
  visible_named() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
  controls_hidden() { ! visible_named '^Morvane Recording Controls$'; }

  # One recording: <kind> <first|warm> <app pid>; appends to $T/<kind>-<first|warm>-{stop,border,xwait,idle}.
  record_once() {
    local kind=$1 what=$2 pid=$3 item id layout label before out stop border key_at cw ch cx cy idle
    label=$([ "$kind" = video ] && echo "Record Video" || echo "Record GIF")
    read -r cw ch cx cy < <(controls_box "$kind")
    # The peer: the same probe while the app is idle, for about as long as a recording takes.
    idle=$( (sleep 6) | "$XWAIT")
    echo "$idle" >>"$T/$kind-$what-idle"
    item=$(head -n 1 "$T/items")
    layout=$(gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
    id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'$label'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(')
    gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 0 >/dev/null
    test_env_wait 30 overlay_toolbar_drawn || { echo "recorder bench: $label opened no overlay" >&2; exit 1; }
    xdotool mousemove "$RX" "$RY"
    test_env_wait 10 pointer_at "$RX" "$RY"
    xdotool mousedown 1 mousemove $((RX + RW / 2)) $((RY + RH / 2)) mousemove $((RX + RW)) $((RY + RH))
    test_env_wait 10 pointer_at $((RX + RW)) $((RY + RH))
    sleep 0.3  # the page takes the last motion before the release (its own frame)
    xdotool mouseup 1
    test_env_wait 30 panel_drawn || { echo "recorder bench: the $kind panel was never drawn" >&2; exit 1; }
    before=$(recordings)
    # The wait probe runs from just before Enter until the file is saved.
    exec {xin}> >(exec "$XWAIT" >"$T/xwait.out")
    sleep 0.2
    out=$("$PROBE" --fb "$FB/Xvfb_screen0" --stop "$((cw / 2 - 42))x$((ch - 8))+$((cx + cw / 2))+$((cy + 4))" \
      --border "$BORDER_BOX" --timeout-ms 30000) || true
    read -r stop border key_at <<<"$out"
    echo "$stop" >>"$T/$kind-$what-stop"
    echo "$border" >>"$T/$kind-$what-border"
    echo "$key_at $kind $what" >>"$T/presses"
    sleep 2
    xdotool mousemove $((cx + cw - 87)) $((cy + ch / 2)) click 1
    test_env_wait 60 saved_more_than "$before" || { echo "recorder bench: no $kind file after Stop" >&2; exit 1; }
    test_env_wait 20 controls_hidden || true
    exec {xin}>&-
    test_env_wait 10 test -s "$T/xwait.out"
    cat "$T/xwait.out" >>"$T/$kind-$what-xwait"
    rm -f "$T/xwait.out"
    wait_quiet "$pid"
  }

  for kind in $KINDS; do
    for ((s = 0; s < STARTS; s++)); do
      bench_start_app recorder "${RECORDER_TRACE:-0}"
      pid=$APP_PID
      test_env_wait 30 test -s "$T/items"
      wait_quiet "$pid"
      for ((i = 0; i <= WARM; i++)); do
        record_once "$kind" "$([ "$i" = 0 ] && echo first || echo warm)" "$pid"
      done
      bench_stop_app
      : >"$T/items"
      kill "$WATCHER_PID" 2>/dev/null; wait "$WATCHER_PID" 2>/dev/null || true
      "$WATCHER" "$T/items" >"$T/watcher.log" 2>&1 &
      WATCHER_PID=$!
      test_env_wait 10 grep -q ready "$T/watcher.log"
    done
  done
  kill "$WATCHER_PID" 2>/dev/null || true

  field() { grep -oE " $1=[^ ]+" | cut -d= -f2; }
  echo "Enter to the recorder toolbar's Stop drawn and to the border drawn (median, max; first = the first recording of its kind after start, $STARTS starts, $WARM warm each), and the longest X-server wait of another client from Enter to the saved file, against the same probe on the idle app for 6 s before each recording:"
  for kind in $KINDS; do
    for what in first warm; do
      f=$T/$kind-$what
      [ -s "$f-stop" ] || continue
      awk -v k="$kind" -v w="$what" -v n="$(wc -l <"$f-stop")" \
        -v s="$(median <"$f-stop")" -v sm="$(maximum <"$f-stop")" \
        -v b="$(median <"$f-border")" -v bm="$(maximum <"$f-border")" \
        -v x="$(field max_ms <"$f-xwait" | median)" -v xm="$(field max_ms <"$f-xwait" | maximum)" \
        -v o="$(field over <"$f-xwait" | awk '{ s += $1 } END { print s + 0 }')" \
        -v i="$(field max_ms <"$f-idle" | median)" -v im="$(field max_ms <"$f-idle" | maximum)" \
        -v io="$(field over <"$f-idle" | awk '{ s += $1 } END { print s + 0 }')" 'BEGIN {
        printf "  %-5s %-5s n=%d  Stop %7.1f ms (max %7.1f)  border %7.1f ms (max %7.1f)  X wait: recording %6.1f ms (max %6.1f, %d over 30 ms)  idle %6.1f ms (max %6.1f, %d over 30 ms)  ratio %.2f\n",
          k, w, n, s, sm, b, bm, x, xm, o, i, im, io, (i > 0 ? x / i : 0)
      }'
    done
  done
  if [ -n "${RECORDER_LOGS:-}" ]; then
    mkdir -p "$RECORDER_LOGS"
    cp "$T"/presses "$T"/*-xwait "$T"/*-idle "$RECORDER_LOGS/" 2>/dev/null || true
    [ -f "$T/trace.log" ] && cp "$T/trace.log" "$RECORDER_LOGS/"
  fi
)
