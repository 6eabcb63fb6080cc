#!/usr/bin/env bash
# The memory the app's process tree holds of its own while idle, against one GTK window with one WebKitGTK
# view showing a small page (bench/bare_window.cpp --webview), in the same session: per process the
# Anonymous pages and the Pss_Shmem share of /proc/<pid>/smaps_rollup (its web and network processes
# included), a figure other programs mapping the same libraries do not change. Started hidden, and with
# the main window open; each process is listed with its share, and that by kind of mapping.
# Usage: bench/idle_memory.sh [build-dir]   (MEMORY_SETTLE=20 seconds idle before the reading)
set -euo pipefail
BUILD=$(readlink -f "${1:-build}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SETTLE=${MEMORY_SETTLE:-20}
APP=$BUILD/src/morvane
BARE=$BUILD/bench/bare_window
# shellcheck source=lib.sh
source "$ROOT/bench/lib.sh"
bench_require_built memory "$APP" "$BARE"
bench_scratch memory

tree_pids() {
  local pids=("$1") p kids
  while [ ${#pids[@]} -gt 0 ]; do
    p=${pids[0]}
    pids=("${pids[@]:1}")
    echo "$p"
    kids=$(pgrep -P "$p" || true)
    [ -n "$kids" ] && pids+=($kids)
  done
}
# kB of Anonymous + Pss_Shmem of one process, then its name.
own_kb() {
  awk '/^Anonymous:/ { a = $2 } /^Pss_Shmem:/ { s = $2 } END { print a + s }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0
}
# The same figure of one process by kind of mapping, in MB: shared memory with the X server (SysV
# segments), shared with the other side of the web view (memfd: its frames), the main malloc heap,
# anonymous mappings holding 4 MB or more each (frame-sized buffers, the script engine's large heaps),
# smaller anonymous ones (thread arenas, stacks, small heaps), and the libraries' relocated data.
kinds() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { flush(); name = $6; perm = $2; anon = 0; pss = 0; next }
    /^Anonymous:/ { anon = $2 } /^Pss:/ { pss = $2 }
    function flush() {
      if (perm == "") return
      if (name ~ /^\/SYSV/) k["xshm"] += pss
      else if (name ~ /^\/memfd:|^\/dev\/shm|^\/dev\/zero/ || (substr(perm, 4, 1) == "s" && name !~ /^\//)) k["memfd"] += pss
      else if (name == "[heap]") k["heap"] += anon
      else if (name !~ /^\// && anon >= 4096) k["big"] += anon
      else if (name !~ /^\//) k["small"] += anon
      else k["libs"] += anon
      perm = ""
    }
    END { flush(); printf "%.1f | %.1f | %.1f | %.1f | %.1f | %.1f", k["xshm"] / 1024, k["memfd"] / 1024, k["heap"] / 1024, k["big"] / 1024, k["small"] / 1024, k["libs"] / 1024 }
  ' "/proc/$1/smaps" 2>/dev/null
}
# <label> <pid>: the tree's total in MB on stdout, each process as a table row on $T/<label>.procs.
tree_mb() {
  local total=0 kb p
  : >"$T/$1.procs"
  for p in $(tree_pids "$2"); do
    kb=$(own_kb "$p")
    total=$((total + kb))
    printf '| %s | %s | %.1f MB | %s |\n' "$1" "$(tr -d '\0' <"/proc/$p/comm" 2>/dev/null)" \
      "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$(kinds "$p")" >>"$T/$1.procs"
  done
  awk -v k="$total" 'BEGIN { printf "%.1f", k / 1024 }'
}

(
  bench_start_display
  bench_private_home "$T"
  echo '{"autostartInitialized": true}' >"$DATA/settings.json"

  measure() {  # <label> <command...>
    local label=$1 pid
    shift
    "$@" >>"$T/$label.log" 2>&1 &
    pid=$!
    sleep 3
    wait_quiet "$pid"
    sleep "$SETTLE"
    tree_mb "$label" "$pid" >"$T/$label.mb"
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  }
  measure bare "$BARE" --webview
  measure hidden "$APP" --hidden
  measure shown "$APP"
  b=$(cat "$T/bare.mb")
  # Markdown, as docs/bridge.md quotes it.
  echo "Idle memory of the process tree (Anonymous + Pss_Shmem of each process), after $SETTLE s idle:"
  echo
  echo "| app | morvane | bare window + WebKit view | ratio | web processes |"
  echo "|---|---|---|---|---|"
  for what in hidden shown; do
    awk -v w="$([ "$what" = hidden ] && echo "started hidden" || echo "main window open")" -v m="$(cat "$T/$what.mb")" \
      -v b="$b" -v n="$(grep -c '| WebKitWebProces |' "$T/$what.procs" || true)" \
      'BEGIN { printf "| %s | %.1f MB | %.1f MB | %.2f | %d |\n", w, m, b, m / b, n }'
  done
  echo
  echo "Each process, and its figure by kind of mapping (MB; see kinds() above):"
  echo
  echo "| run | process | MB | X server shm | web view frames (memfd) | heap | anonymous ≥ 4 MB | smaller anonymous | libraries |"
  echo "|---|---|---|---|---|---|---|---|---|"
  sed -e 's/^| hidden |/| morvane started hidden |/' -e 's/^| shown |/| morvane, main window open |/' \
    -e 's/^| bare |/| bare window + WebKit view |/' "$T/hidden.procs" "$T/shown.procs" "$T/bare.procs"
)
