#!/usr/bin/env bash
# Runs every case of scroll_pages_test.sh RUNS times (20 unless set), each in a fresh run of the script, and
# prints the failures per case; the images of each failing run are kept under $KEEP (a temporary folder
# unless set). Not part of the test suite: about an hour of real scrolling.
# Usage: scroll_pages_soak.sh <path of the morvane binary> <folder of the e2e helper programs> [case...]
set -uo pipefail
HERE=$(dirname "$0")
RUNS=${RUNS:-20}
KEEP=${KEEP:-$(mktemp -d /tmp/morvane-scroll-soak-XXXXXX)}
CASES=("${@:3}")
[ "${#CASES[@]}" -gt 0 ] || CASES=(bash-manual-reader git-manual-fast sphinx-directives-reader node-sticky-header-reader xterm-scrollback
  gtk-text-view-reader)
status=0
for name in "${CASES[@]}"; do
  failed=0
  for ((run = 1; run <= RUNS; run++)); do
    dir=$KEEP/$name-$run
    mkdir -p "$dir"
    if SCROLL_PAGES_CASES=$name SCROLL_PAGES_KEEP=$dir bash "$HERE/scroll_pages_test.sh" "$1" "$2" >"$dir/run.log" 2>&1; then
      rm -rf "$dir"
    else
      failed=$((failed + 1))
      echo "$name run $run failed: $(grep -m1 '^FAIL' "$dir/run.log")"
    fi
  done
  echo "$name: $((RUNS - failed)) of $RUNS runs right"
  [ "$failed" = 0 ] || status=1
done
echo "failing runs kept in $KEEP"
exit "$status"
