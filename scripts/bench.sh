#!/usr/bin/env bash
# Runs every benchmark binary and benchmark script; figures are ratios against a baseline of the same run.
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
source scripts/test-env.sh
start_test_env
for b in "$BUILD"/bench/*_bench; do
  [ -x "$b" ] && "$b"
done
for s in bench/*.sh; do
  [ -f "$s" ] && bash "$s" "$BUILD"
done
