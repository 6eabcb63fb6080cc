#!/usr/bin/env bash
# Fuzzes the command router (tests/fuzz/router_fuzz.cpp) in a clang build of its own with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, for a bounded time. As root it runs as "nobody", so a
# call that escaped its folders could not write the system; afterwards nothing owned by that user may exist
# outside the run's own folder. The tree's corpus (tests/fuzz/corpus) seeds it; with MERGE=1 the inputs
# that reached new code are merged back into it, to be committed.
# Usage: fuzz.sh <build folder> <seconds>
set -euo pipefail
BUILD=${1:-build-fuzz}
SECONDS_TO_RUN=${2:-60}
cd "$(dirname "$0")/.."
root=$(pwd)

if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_FUZZ=ON -DMORVANE_WEB=OFF >"${TMPDIR:-/tmp}/morvane-fuzz-configure.log" 2>&1 ||
    { cat "${TMPDIR:-/tmp}/morvane-fuzz-configure.log" >&2; exit 1; }
fi
ninja -C "$BUILD" router_fuzz

run=$(mktemp -d /tmp/morvane-fuzz-XXXXXX)
trap 'rm -rf "$run"' EXIT
mkdir -p "$run/home" "$run/tmp" "$run/corpus" "$run/artifacts"
cp "$root"/tests/fuzz/corpus/* "$run/corpus/"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$run"
  chmod 755 "$run"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
touch "$run/started"
status=0
# No display, bus or sound server: the fake platform stands in for them.
env -i PATH="$PATH" HOME="$run/home" TMPDIR="$run/tmp" XDG_DATA_HOME="$run/home/data" \
  XDG_CONFIG_HOME="$run/home/config" XDG_RUNTIME_DIR="$run/tmp" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "${as_user[@]}" "$BUILD/tests/router_fuzz" -max_total_time="$SECONDS_TO_RUN" -timeout=20 -rss_limit_mb=4096 \
  -max_len=4096 -dict="$root/tests/fuzz/router.dict" -artifact_prefix="$run/artifacts/" -print_final_stats=1 \
  "$run/corpus" >"$run/fuzz.log" 2>&1 || status=$?
tail -n 25 "$run/fuzz.log"
if [ "$status" -ne 0 ]; then
  echo "fuzz: the router fuzzer failed with status $status; the input that did it:" >&2
  for f in "$run"/artifacts/*; do [ -f "$f" ] && { echo "--- $f" >&2; head -c 2000 "$f" | od -c | head -n 40 >&2; }; done
  exit 1
fi

if [ -n "${as_user[*]}" ]; then
  escaped=$(find / -xdev \( -path /proc -o -path "$run" \) -prune -o -user 65534 -newer "$run/started" -print 2>/dev/null | head -n 20)
  [ -z "$escaped" ] || { echo "fuzz: files written outside the run's folders: $escaped" >&2; exit 1; }
fi

if [ "${MERGE:-0}" = 1 ]; then
  "$BUILD/tests/router_fuzz" -merge=1 "$root/tests/fuzz/corpus" "$run/corpus" >/dev/null 2>&1
  echo "fuzz: corpus merged into tests/fuzz/corpus ($(ls "$root/tests/fuzz/corpus" | wc -l) inputs)"
fi
