#!/usr/bin/env bash
# Where the OCR window's recognition time goes, without the app: the same WebAssembly core build, trained
# data (the app's, Debian's eng+ces) and crop (a paragraph of the GPL in DejaVu Sans 11 px, as the OCR
# bench's first case) run in a WebKit view set up as the app's pages are (bench/ocr_core/: the core
# compiled once by the page, then one worker per recognition, the OCR window's way), under node (V8), and
# Debian's `tesseract` command with one thread (model load included; its processor time beside it). Each
# is run OCR_CORE_ROUNDS times (3); the first recognition runs the core's first compiled code, the later
# ones the code the engine's optimising tier made meanwhile (it stays with the page's compiled module).
# Usage: bench/ocr_core.sh [build dir, unused]   (OCR_CORE_BUILDS="tesseract-core-simd-lstm tesseract-core-lstm")
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${OCR_CORE_ROUNDS:-3}
BUILDS=${OCR_CORE_BUILDS:-tesseract-core-simd-lstm tesseract-core-lstm}
CORE=$ROOT/web/node_modules/tesseract.js-core
# shellcheck source=lib.sh
source "$ROOT/bench/lib.sh"
[ -d "$CORE" ] || { echo "ocr core bench: $CORE is missing (cd web && npm ci)" >&2; exit 1; }
command -v tesseract >/dev/null || { echo "ocr core bench: the tesseract command is missing (scripts/install-deps.sh)" >&2; exit 1; }
bench_scratch ocr-core

(
  bench_start_display
  W=$T/www
  mkdir -p "$W"
  cp "$ROOT"/bench/ocr_core/{page.html,worker.js} "$W/"
  for f in "$CORE"/tesseract-core-*lstm.{js,wasm}; do ln -s "$f" "$W/"; done
  for lang in eng ces; do ln -s "$(ls /usr/share/tesseract-ocr/*/tessdata/$lang.traineddata | tail -n 1)" "$W/"; done
  sed -n '/The licenses for most software and other practical works/,/^$/p' /usr/share/common-licenses/GPL-3 |
    tr -s ' \n' ' ' | sed 's/^ //; s/ $//' | fold -s -w 72 >"$T/crop.txt"
  convert -background '#f4f4f4' -fill '#202020' -font DejaVu-Sans -pointsize 11 -density 72 "label:$(cat "$T/crop.txt")" \
    -bordercolor '#f4f4f4' -border 12 -depth 8 "PNG24:$W/crop.png"
  python3 -m http.server 0 --bind 127.0.0.1 --directory "$W" >"$T/http.log" 2>&1 &
  HTTP=$!
  trap 'kill $HTTP 2>/dev/null || true; rm -rf "$T"' EXIT
  test_env_wait 10 grep -q 'port [0-9]' "$T/http.log"
  PORT=$(grep -o 'port [0-9]*' "$T/http.log" | head -n 1 | cut -d' ' -f2)

  # <engine> <core> <JSON lines>: a row of the table (first worker's stages, later ones' recognitions).
  row() {
    python3 - "$1" "$2" "$3" <<'PY'
import json, statistics, sys
engine, core, lines = sys.argv[1], sys.argv[2], [json.loads(l) for l in sys.argv[3].splitlines() if l.strip()]
errors = [l["error"] for l in lines if "error" in l] or ([] if len(lines) > 1 else ["no recognition ran"])
if errors:
    print(f"| {engine} | {core} | {errors[0]} | | | | |")
    sys.exit()
compile_ms, runs = lines[0]["compile"], lines[1:]
later = [r["recognize"] for r in runs[1:]]
print(f"| {engine} | {core} | {compile_ms} ms | {runs[0]['instantiate']} ms | {runs[0]['init']} ms | {runs[0]['recognize']} ms | "
      + (f"{statistics.median(later):.0f} ms ({min(later)}-{max(later)})" if later else "–") + " |")
PY
  }
  echo "The OCR core alone: eng+ces, Debian's trained data, one crop of $(identify -format '%wx%h' "$W/crop.png") px, $ROUNDS recognitions each; load average $(cut -d' ' -f1-3 /proc/loadavg):"
  echo
  echo "| engine | core build | compile | first: instantiate | first: data + init | first: recognize | later: recognize, median (range) |"
  echo "|---|---|---|---|---|---|---|"
  for build in $BUILDS; do
    # Debian's Python: its GObject bindings reach WebKitGTK (python3-gi, gir1.2-webkit2-4.1).
    row "WebKit view" "$build" "$(/usr/bin/python3 "$ROOT/bench/ocr_core/webview.py" "http://127.0.0.1:$PORT/page.html?build=$build&rounds=$ROUNDS")"
  done
  for build in $BUILDS; do
    row "node $(node --version)" "$build" "$(cd "$W" && node "$ROOT/bench/ocr_core/node.js" "$W" "$build" "$ROUNDS")"
  done
  walls=() cpus=()
  for ((i = 0; i < ROUNDS; i++)); do
    TIMEFORMAT='%R %U'
    t=$( { time OMP_THREAD_LIMIT=1 tesseract "$W/crop.png" - -l eng+ces >/dev/null 2>&1; } 2>&1 )
    walls+=("$(awk '{ printf "%.0f", $1 * 1000 }' <<<"$t")") cpus+=("$(awk '{ printf "%.0f", $2 * 1000 }' <<<"$t")")
  done
  echo
  echo "| tesseract command, one thread | wall (model load included), median | range | processor time, median |"
  echo "|---|---|---|---|"
  echo "| $(tesseract --version 2>&1 | head -n 1) | $(printf '%s\n' "${walls[@]}" | median) ms | $(printf '%s\n' "${walls[@]}" | sort -n | head -n 1)-$(printf '%s\n' "${walls[@]}" | maximum) ms | $(printf '%s\n' "${cpus[@]}" | median) ms |"
)
