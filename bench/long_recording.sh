#!/usr/bin/env bash
# A long recording of 1080p at 30 fps with both tracks, on devices whose clocks drift 1,000 ppm either way
# (the A/V drift test, run long): the process tree's memory at minute 1 and at the stop, the temporary
# files against raw PCM and each track's bytes a second, the saved file (the free space its save needs),
# Stop to saved and where it went (the app's "saved ... in" line: the encoder's queue, its end, the tracks'
# encoders, the mux), every send's flash and tones in both tracks, and each track's drift in the first
# minutes against the last. The whole output is kept in <build>/long_recording.log; a failed run keeps what
# it recorded in <build>/long_recording-kept.
# Usage: bench/long_recording.sh [build]
#   LONG_RECORDING_SECONDS (180 by default, the short form `make bench` runs; 3600 for the hour)
#   LONG_RECORDING_CONTAINER (mkv or mp4; mkv by default)
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
MORVANE_DRIFT_SECONDS=${LONG_RECORDING_SECONDS:-180} MORVANE_DRIFT_REGION=1920x1080 MORVANE_DRIFT_FPS=30 \
  MORVANE_DRIFT_CONTAINER=${LONG_RECORDING_CONTAINER:-mkv} MORVANE_DRIFT_KEEP="$(cd "$BUILD" && pwd)/long_recording-kept" \
  "$BUILD/tests/integration_av_drift_test" 2>&1 | tee "$BUILD/long_recording.log" |
  grep -E '^\[(cost|drift)\]|^\[recording\] saved|FAILED|PASSED|Failure|error'
