# Shell pieces the benches that run the real app share (sourced after ROOT is set).

# <bench name> <binary...>: stops the bench when one of the binaries it runs is not built.
bench_require_built() {
  local name=$1 b
  shift
  for b in "$@"; do
    [ -x "$b" ] || { echo "$name bench: $b is missing (build first)" >&2; exit 1; }
  done
}

# <bench name> [fb]: T, a scratch folder, and with "fb" also FB, one in /dev/shm for the X server's
# screen; both are removed when the bench exits.
bench_scratch() {
  T=$(mktemp -d "/tmp/morvane-$1-bench-XXXXXX")
  if [ "${2:-}" = fb ]; then
    FB=$(mktemp -d "/dev/shm/morvane-$1-fb-XXXXXX")
    trap 'rm -rf "$T" "$FB"' EXIT
  else
    trap 'rm -rf "$T"' EXIT
  fi
}

# [fb dir]: a private X server (scripts/test-env.sh: Xvfb, openbox, a session bus) for the subshell that
# calls it; with a folder, a 1920x1080 screen kept there for the probes to read.
bench_start_display() {
  unset DISPLAY DBUS_SESSION_BUS_ADDRESS
  export CI=true
  if [ -n "${1:-}" ]; then export TEST_ENV_SCREEN=1920x1080x24 TEST_ENV_XVFB_ARGS="-fbdir $1"; fi
  # shellcheck source=../scripts/test-env.sh
  source "$ROOT/scripts/test-env.sh"
  start_test_env
}

# <bench name> [1: with MORVANE_TRACE] [log, $T/app.log] [trace log, $T/trace.log]: $APP started hidden on
# a fresh history (the database's appearance tells that the start-up task has run), its lines appended to
# the log; APP_PID is its pid.
bench_start_app() {
  local log=${3:-$T/app.log}
  rm -f "$DATA"/morvane.db*
  if [ "${2:-0}" = 1 ]; then
    MORVANE_TRACE=1 "$APP" --hidden >>"${4:-$T/trace.log}" 2>&1 &
  else
    "$APP" --hidden >>"$log" 2>&1 &
  fi
  APP_PID=$!
  test_env_wait 60 test -f "$DATA/morvane.db" || { echo "$1 bench: the app did not start" >&2; tail "$log" >&2; exit 1; }
}

# Ends the app bench_start_app started.
bench_stop_app() {
  kill -TERM "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
}

# <dir>: the app's home, config, data, cache and temporary folders made below it; DATA is its data folder.
bench_private_home() {
  export HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data XDG_CACHE_HOME=$1/cache TMPDIR=$1/tmp
  DATA=$XDG_DATA_HOME/com.kelto.morvane
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$DATA"
}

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
