# Shell pieces the benches that run the real app share (sourced by overlay_latency.sh and
# recorder_windows.sh).

# The median and the largest of a column of numbers on stdin ("nan" for the median of none).
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -n | tail -n 1; }

# CPU ticks of a process and everything it started (the app's web processes).
tree_ticks() {
  local pids=("$1") all=() p kids total=0 pid
  while [ ${#pids[@]} -gt 0 ]; do
    p=${pids[0]}
    pids=("${pids[@]:1}")
    all+=("$p")
    kids=$(pgrep -P "$p" || true)
    [ -n "$kids" ] && pids+=($kids)
  done
  for pid in "${all[@]}"; do
    [ -r "/proc/$pid/stat" ] && total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# Waits until the process tree used at most 3 ticks in half a second (at most 20 s): started and idle, as
# when a user acts some time after logging in.
wait_quiet() {
  local before after i
  for ((i = 0; i < 40; i++)); do
    before=$(tree_ticks "$1")
    sleep 0.5
    after=$(tree_ticks "$1")
    [ $((after - before)) -le 3 ] && return 0
  done
  echo "bench: pid $1 never went quiet" >&2
}
