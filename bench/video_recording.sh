#!/usr/bin/env bash
# A video recording as a user makes one, read back from the file. On a private X server (Xvfb + openbox)
# a window shows a clock (bench/clock_window.cpp: black and white blocks, the Gray code of a counter that
# goes up 60 times a second). The real binary records it: the tray's "Record Video", a drag over the
# region, Enter, the recorder toolbar's Stop. Every frame of the saved file is decoded and its clock read
# (bench/clock_reader.cpp). Just before, in the same run on the same server, the peer records the same
# region: ffmpeg's own screen grab (x11grab) with the same encoder settings (libx264 veryfast, CRF 23,
# yuv420p) for the same time. Neither records sound: the app's default system track (its own encoder and
# the mux at the finish) would be work the peer does not do.
# Printed per case: new frames a second in the file (frames showing a clock value the previous frame
# did not), its ratio to the peer's and to the target rate, repeated frames, the largest placement error
# (a frame's time in the file against when the clock showed it), the longest a clock value stayed on
# screen, CPU time per new frame of the app process with all its children (ffmpeg and the web views'
# processes, from Enter to the saved file) and of the peer, that CPU split into the app's ffmpeg runs (the
# encoder and its test; with sound also the track's encoder and the mux), the app process itself (grab,
# conversion, pipe) and its web processes, the recording thread's share of a core, the longest wait of
# an X client that asks the server a trivial question every millisecond from Enter to the saved file
# (bench/x_wait_probe.cpp), and Enter to the toolbar's Stop seen drawn (the server's framebuffer read from
# Xvfb's -fbdir file every millisecond by bench/recorder_probe, which presses Enter itself; for a
# full-screen recording, whose toolbar hides before the first frame, Enter to the tray menu offering "Stop
# recording", which then stops it).
# Usage: bench/video_recording.sh [build-dir]
#   VIDEO_BENCH_CASES   "<screen>:<region|full>:<fps> ..." (default: 1080p and 4K, region and full
#                       screen, 30 fps, and 1080p at 60 fps)
#   VIDEO_BENCH_SECONDS how long each recording runs (default 4)
#   VIDEO_BENCH_RUNS    repeats of each case (default 1)
#   VIDEO_BENCH_KEEP    a folder that keeps each case's files and logs (the app's log too: with
#                       MORVANE_TRACE=1 it holds the trace, to line up with probe.out's long waits)
#   VIDEO_BENCH_APP     another build's binary to record with (a comparison between builds)
set -euo pipefail
BUILD=$(readlink -f "${1:-build}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CASES=${VIDEO_BENCH_CASES:-"1920x1080:region:30 1920x1080:full:30 1920x1080:region:60 1920x1080:full:60 3840x2160:region:30 3840x2160:full:30"}
RECORD_S=${VIDEO_BENCH_SECONDS:-4}
RUNS=${VIDEO_BENCH_RUNS:-1}
CLOCK=$BUILD/bench/clock_window
READER=$BUILD/bench/clock_reader
PROBE=$BUILD/bench/x_wait_probe
STOP_PROBE=$BUILD/bench/recorder_probe
WATCHER=$BUILD/tests/e2e_sni_watcher
APP_BIN=${VIDEO_BENCH_APP:-$BUILD/src/morvane}
BITS=16
HZ=$(getconf CLK_TCK)

for p in "$CLOCK" "$READER" "$PROBE" "$STOP_PROBE" "$WATCHER" "$APP_BIN"; do
  [ -x "$p" ] || { echo "video recording bench: $p is not built" >&2; exit 1; }
done

ticks_of() { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# A process's own CPU ticks, and those of its children that have ended and been reaped.
own_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
reaped_ticks() { awk '{ print $16 + $17 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# CPU ticks of a process with all its descendants, live and ended: the difference of two readings is
# exactly the tree's work in between, a child that ends in between counted only for its time after the
# first reading (its reaped total replaces what it had then).
tree_ticks() {
  local pids=("$1") all=("$1") p kids
  while [ ${#pids[@]} -gt 0 ]; do
    kids=()
    for p in "${pids[@]}"; do
      mapfile -t -O "${#kids[@]}" kids < <(cat "/proc/$p/task/"*/children 2>/dev/null | tr ' ' '\n' | grep .)
    done
    all+=("${kids[@]}")
    pids=("${kids[@]}")
  done
  local n=0
  for p in "${all[@]}"; do n=$(( n + $(ticks_of "$p") )); done
  echo "$n"
}
ms_now() { awk '{ printf "%d\n", $1 * 1000 }' /proc/uptime; }

# Reads the clock from every frame of a file: "<clock_reader's fields> size=WxH".
read_file() {
  local file=$1 fps=$2 cx=$3 cy=$4 block=$5 pts=$6
  ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of default=nw=1:nk=1 "$file" >"$pts"
  ffmpeg -v error -i "$file" -vf "crop=$((block * BITS)):$block:$cx:$cy" -fps_mode passthrough \
    -f rawvideo -pix_fmt gray - | "$READER" "$block" "$BITS" "$fps" "$pts"
}

field() { grep -oE "(^| )$1=[^ ]+" <<<"$2" | head -n 1 | cut -d= -f2; }

# One screen size on its own server: every case of that size, each run of each.
run_screen() {
  local screen=$1
  shift
  source "$ROOT/tests/e2e/lib.sh"
  export TEST_ENV_SCREEN="${screen}x24"
  # Stop is looked for in the server's framebuffer, read from its file without a request: a screen read
  # through X (import -window root) held every other client, the recorder's grabs included, for 150 ms
  # at 1080p and 600 ms at 4K per poll, which showed as held frames and X waits of the app's own.
  FB=$(mktemp -d /dev/shm/morvane-video-bench-fb-XXXXXX)
  export TEST_ENV_XVFB_ARGS="-fbdir $FB"
  E2E_BUDGET=$((300 * $# * RUNS))
  e2e_setup video-bench "$APP_BIN"
  trap 'e2e_cleanup; rm -rf "$FB"' EXIT
  local W=${screen%x*} H=${screen#*x}
  local SHOTS=$T/shots
  cat >"$DATA/settings.json" <<JSON
{"saveLocation": "$SHOTS", "autostartInitialized": true, "qaoDuration": 1000}
JSON
  "$WATCHER" "$T/items" >"$T/watcher.log" 2>&1 &
  PIDS+=("$!")
  wait_until 10 grep -q ready "$T/watcher.log" || fail "the tray watcher did not start"
  # Grey noise on the root window, so the overlay's panels stand out when they are drawn.
  convert -size "${W}x$H" xc:gray -seed 7 +noise Random -alpha off "PNG24:$T/painted.png"
  display -window root "$T/painted.png" || true
  local case
  for case in "$@"; do
    local kind=${case%%:*} fps=${case#*:}
    local run
    for ((run = 1; run <= RUNS; run++)); do
      # The overlay's recording options are the page's own (its local storage): the frame rate is set
      # there, as choosing it in the panel's sheet leaves it, before the app starts.
      set_video_options "$fps"
      start_app --hidden
      wait_app_ready
      wait_until 30 test -s "$T/items" || fail "the tray item did not register"
      one_case "$W" "$H" "$kind" "$fps" "$(tail -n 1 "$T/items")"
      stop_app
      : >"$T/items"
    done
  done
}

# WebKit keeps a page's local storage in SQLite, each value as UTF-16LE text. The system audio track is
# the page's default, turned off here as the peer records none.
set_video_options() {
  local dir=$DATA/webview/localstorage hex
  mkdir -p "$dir"
  hex=$(printf '{"fps":%d,"systemEnabled":false,"micEnabled":false}' "$1" | iconv -t UTF-16LE | od -An -tx1 -v | tr -d ' \n')
  # The timeout: the previous run's web processes may still hold the file for a moment.
  sqlite3 -cmd ".timeout 10000" "$dir/morvane_localhost_0.localstorage" \
    "CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);
     INSERT INTO ItemTable VALUES ('morvane.videoRecordOptions', X'$hex');"
}

# The clock sits in the region's top-left part, away from the panel and the toolbar below it.
one_case() {
  local W=$1 H=$2 kind=$3 fps=$4 ITEM=$5
  local block=$((W >= 3840 ? 48 : 24))
  local x0 y0 x1 y1
  if [ "$kind" = full ]; then
    x0=0 y0=0 x1=$((W - 1)) y1=$((H - 1))
  else
    x0=$((W * 170 / 1920)) y0=$((H * 150 / 1080)) x1=$((W * 1750 / 1920)) y1=$((H * 930 / 1080))
  fi
  local clock_x=$((x0 + block * 2)) clock_y=$((y0 + block * 2))
  local C=$T/case-$W-$kind-$fps
  rm -rf "$C" && mkdir -p "$C"
  "$CLOCK" "$clock_x" "$clock_y" "$block" "$BITS" >"$C/clock.out" 2>"$C/clock.log" &
  local clock_pid=$!
  PIDS+=("$clock_pid")
  wait_until 10 grep -qs t0_ns "$C/clock.out" || fail "the clock did not start"

  # ---- the peer: ffmpeg's own grab of the region, same encoder settings, same length
  local rw=$((x1 - x0)) rh=$((y1 - y0))
  [ "$kind" = full ] && rw=$W rh=$H
  (ffmpeg -v error -y -f x11grab -framerate "$fps" -video_size "${rw}x$rh" -i "$DISPLAY+$x0,$y0" \
    -t "$RECORD_S" -c:v libx264 -crf 23 -preset veryfast -pix_fmt yuv420p "$C/peer.mkv" </dev/null >"$C/peer.log" 2>&1
    times >"$C/peer.times")
  # `times` prints the shell's, then its children's, user and system time as "XmY.YYYs XmY.YYYs".
  local peer_cpu
  peer_cpu=$(tail -n 1 "$C/peer.times" | awk '{ n = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); n += p[1] * 60 + p[2] } print n }')
  local peer
  peer=$(read_file "$C/peer.mkv" "$fps" "$((clock_x - x0))" "$((clock_y - y0))" "$block" "$C/peer.pts") ||
    fail "the peer's file could not be read: $(cat "$C/peer.log")"

  # ---- the app, as a user drives it
  rm -rf "$T/shots"
  local layout video_id
  layout=$(gdbus call --session --dest "$ITEM" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
  video_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Record Video'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(')
  gdbus call --session --dest "$ITEM" --object-path /MenuBar --method com.canonical.dbusmenu.Event "$video_id" clicked '<0>' 0 >/dev/null
  wait_until 20 visible_named '^Morvane Capture$' || fail "Record Video did not open the capture overlay"
  # The overlay's toolbar (one flat dark grey over the dimmed noise) drawn: the page takes a drag.
  toolbar_drawn() {
    local stats
    stats=$(import -window root -crop "20x3+$((W / 2 - 10))+$((H - 28 - 42))" +repage \
      -format '%[fx:mean] %[fx:standard_deviation]' info: 2>/dev/null) || return 1
    awk -v s="$stats" 'BEGIN { split(s, v, " "); exit !(v[1] > 0.06 && v[2] < 0.05) }'
  }
  wait_until 60 toolbar_drawn || { [ -n "${VIDEO_BENCH_KEEP:-}" ] && mkdir -p "$VIDEO_BENCH_KEEP" && import -window root "$VIDEO_BENCH_KEEP/overlay.png"; fail "the overlay never drew its toolbar"; }
  pointer_at() { [ "$(xdotool getmouselocation 2>/dev/null | grep -oE 'x:[0-9]+ y:[0-9]+')" = "x:$1 y:$2" ]; }
  xdotool mousemove "$x0" "$y0"
  wait_until 10 pointer_at "$x0" "$y0" || fail "the pointer did not reach $x0,$y0"
  xdotool mousedown 1 mousemove $(((x0 + x1) / 2)) $(((y0 + y1) / 2)) mousemove "$x1" "$y1"
  wait_until 10 pointer_at "$x1" "$y1" || fail "the drag did not reach $x1,$y1"
  sleep 0.3
  xdotool mouseup 1
  sleep 0.5
  # From just before Enter to the saved file, a client asks the X server a trivial question every ms.
  mkfifo "$C/probe.fifo"
  "$PROBE" --ready-file "$C/probe.ready" <"$C/probe.fifo" >"$C/probe.out" 2>"$C/probe.log" &
  local probe_pid=$!
  exec {probe_fd}>"$C/probe.fifo"
  wait_until 10 test -e "$C/probe.ready" || fail "the X wait probe did not start"
  local enter_ms app_ticks_before own_before reaped_before
  app_ticks_before=$(tree_ticks "$APP") own_before=$(own_ticks "$APP") reaped_before=$(reaped_ticks "$APP")
  # A full-screen recording's toolbar hides before the first frame: it is stopped from the tray, whose
  # "Stop recording" is then its Stop (shown in the menu rather than drawn).
  local stop_item=""
  stop_offered() {
    local entry
    layout=$(gdbus call --session --dest "$ITEM" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]') || return 1
    entry=$(grep -oE "\([0-9]+, \{[^}]*'label': <'Stop recording'>[^}]*\}" <<<"$layout") || return 1
    grep -q "'visible': <false>" <<<"$entry" && return 1
    stop_item=$(grep -oE '^\([0-9]+' <<<"$entry" | tr -d '(')
  }
  local enter_to_stop
  if [ "$kind" = full ]; then
    press_enter() {
      enter_ms=$(ms_now)
      xdotool key Return
      wait_until 5 hidden_named '^Morvane Capture$'
    }
    wait_until 30 press_enter || fail "Enter did not start the recording"
    wait_until 40 stop_offered || fail "the tray never offered Stop recording"
    enter_to_stop=$(( $(ms_now) - enter_ms ))
  else
    # The toolbar comes centred 13 px below the region; Stop is the red button left of the 28 px cancel
    # button and the 14 px padding. recorder_probe presses Enter and reads the framebuffer until it shows.
    local cw=340 ch=56
    local cx=$(( x0 + (x1 - x0) / 2 - cw / 2 )) cy=$(( y1 + 13 ))
    local out
    enter_ms=$(ms_now)
    out=$("$STOP_PROBE" --fb "$FB/Xvfb_screen0" --stop "$((cw / 2 - 42))x$((ch - 8))+$((cx + cw / 2))+$((cy + 4))" \
      --timeout-ms 30000) || fail "the recording's Stop was never shown ($out)"
    enter_to_stop=$(awk '{ printf "%d", $1 }' <<<"$out")
    STOP_X=$((cx + cw - 87)) STOP_Y=$((cy + ch / 2))
  fi
  sleep "$RECORD_S"
  # The recording thread's CPU so far (it ends once the file is saved).
  local thread_ticks=0 tid
  for tid in /proc/"$APP"/task/*; do
    if grep -qx "video-recording" "$tid/comm" 2>/dev/null; then thread_ticks=$(awk '{ print $14 + $15 }' "$tid/stat"); fi
  done
  local thread_ms=$(( $(ms_now) - enter_ms ))
  if [ "$kind" = full ]; then
    gdbus call --session --dest "$ITEM" --object-path /MenuBar --method com.canonical.dbusmenu.Event "$stop_item" clicked '<0>' 0 >/dev/null
  else
    xdotool mousemove "$STOP_X" "$STOP_Y" click 1
  fi
  wait_until 60 bash -c "ls '$SHOTS'/Recording* >/dev/null 2>&1" || fail "no recording was saved"
  local app_ticks_after own_after reaped_after
  app_ticks_after=$(tree_ticks "$APP") own_after=$(own_ticks "$APP") reaped_after=$(reaped_ticks "$APP")
  local file
  file=$(ls "$SHOTS"/Recording* | head -n 1)
  wait_until 30 hidden_named '^Morvane Recording Controls$' || true
  exec {probe_fd}>&-
  wait "$probe_pid" || true
  kill "$clock_pid" 2>/dev/null || true
  local ours
  ours=$(read_file "$file" "$fps" "$((clock_x - x0))" "$((clock_y - y0))" "$block" "$C/ours.pts") ||
    fail "the recording could not be read"
  local size
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$file")
  local probe_line
  probe_line=$(cat "$C/probe.out")
  [ -n "${VIDEO_BENCH_KEEP:-}" ] && { mkdir -p "$VIDEO_BENCH_KEEP"; cp -r "$C" "$VIDEO_BENCH_KEEP/"; cp "$file" "$VIDEO_BENCH_KEEP/$(basename "$C").mkv"; cp "$T/app.log" "$VIDEO_BENCH_KEEP/$(basename "$C").app.log"; }
  awk -v screen="${W}x$H" -v kind="$kind" -v fps="$fps" -v size="$size" \
    -v on="$(field new_per_s "$ours")" -v pn="$(field new_per_s "$peer")" \
    -v orep="$(field repeated "$ours")" -v prep="$(field repeated "$peer")" \
    -v oplace="$(field placement_max_ms "$ours")" -v pplace="$(field placement_max_ms "$peer")" \
    -v ohold="$(field longest_hold_ms "$ours")" -v ospan="$(field span_s "$ours")" \
    -v ocpu="$(( app_ticks_after - app_ticks_before ))" -v hz="$HZ" \
    -v oown="$(( own_after - own_before ))" -v oreaped="$(( reaped_after - reaped_before ))" -v rec_s="$RECORD_S" -v pcpu="$peer_cpu" \
    -v pspan="$(field span_s "$peer")" -v thread="$thread_ticks" -v thread_ms="$thread_ms" \
    -v onew="$(field new "$ours")" -v pnew="$(field new "$peer")" \
    -v xwait="$(field max_ms "$probe_line")" -v stop="$enter_to_stop" 'BEGIN {
      ocps = onew > 0 ? 1000 * ocpu / hz / onew : 0; pcps = pnew > 0 ? 1000 * pcpu / pnew : 0
      label = screen == "3840x2160" ? "4K" : screen == "1920x1080" ? "1080p" : screen
      per = onew > 0 ? 1000 / hz / onew : 0
      printf "| %s %s %d fps | %s | %.2f (%.2f) | %.1f | %d (%d) | %.3g ms (%.3g) | %.3g ms | %.1f (%.1f), %.2fx | %.1f + %.1f + %.1f | %.1f %% | %.1f ms | %d ms (%s) |\n",
        label, kind, fps, size, on, pn, 100 * on / fps, orep, prep, oplace, pplace, ohold,
        ocps, pcps, (pcps > 0 ? ocps / pcps : 0), oreaped * per, oown * per, (ocpu - oreaped - oown) * per, (thread_ms > 0 ? 100 * thread / hz / (thread_ms / 1000) : 0), xwait, stop,
        (kind == "full" ? "tray" : "drawn")
    }'
}

# Markdown, as docs/recording.md quotes it.
echo "Video recording through the real app against ffmpeg's x11grab (${RECORD_S} s each, $RUNS run(s) per case):"
echo
echo "| case | size | new frames/s (peer) | % of target | repeated (peer) | placement max (peer) | longest hold | CPU ms per new frame (peer) | of which ffmpeg + app + pages | thread | X wait max | Enter to Stop |"
echo "|------|------|---------------------|-------------|-----------------|----------------------|--------------|-----------------------------|-------------------------------|--------|------------|---------------|"
declare -A by_screen=()
for c in $CASES; do
  s=${c%%:*}
  by_screen[$s]+="${c#*:} "
done
for s in "${!by_screen[@]}"; do
  # shellcheck disable=SC2086
  # A case that fails or runs out of time is reported and the others still run, so `make bench` ends.
  (run_screen "$s" ${by_screen[$s]}) || echo "  ${s}: stopped early (see the FAIL line above)"
done
