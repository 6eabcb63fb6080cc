#!/usr/bin/env bash
# Runs every test: native unit and integration suites, end-to-end tests of the binary, then the web tests.
# Without a display it starts its own: Xvfb, a window manager, a session bus and a PulseAudio server with a
# null sink, all torn down at the end.
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
root=$(pwd)

source scripts/test-env.sh
start_test_env

ctest --test-dir "$BUILD" --output-on-failure -j 4 --timeout 300

# The Debian package, installed into this system and removed again: only where that is allowed (root in CI).
bash tests/package/package_test.sh "$BUILD"

# The router fuzzer, for a minute (`make fuzz` runs it longer).
./scripts/fuzz.sh "$BUILD-fuzz" "${FUZZ_SECONDS:-60}"

if [ -f web/package.json ] && grep -q '"test"' web/package.json; then
  (cd web && npm test --silent)
fi
