#!/usr/bin/env bash
# Runs every benchmark binary and benchmark script; figures are ratios against a baseline of the same run.
# One bench that fails (a probe that saw nothing, a driver whose tolerance was exceeded) does not stop the
# others: each runs, the ones that failed are named at the end, and the exit status says whether any did.
set -uo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
source scripts/test-env.sh
start_test_env
failed=()
run() {
  echo "== $* ($(date +%T))"
  "$@" || failed+=("$* (exit $?)")
}
for b in "$BUILD"/bench/*_bench; do
  [ -x "$b" ] && run "$b"
done
for s in bench/*.sh; do
  [ "$(basename "$s")" = lib.sh ] && continue  # the scripts' shared functions
  [ -f "$s" ] && run bash "$s" "$BUILD"
done
if [ ${#failed[@]} -gt 0 ]; then
  printf 'bench: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "bench: every bench ran to its end"
