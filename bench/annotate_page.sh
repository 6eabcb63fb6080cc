#!/usr/bin/env bash
# The annotation editor's figures in Chromium over the built pages (web/dist): see web/bench/annotate.mjs.
# Usage: bench/annotate_page.sh [build-dir] (the pages are built by `make`)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$ROOT/web/dist/annotate.html" ] || { echo "annotate bench: web/dist is not built" >&2; exit 1; }
node "$ROOT/web/bench/annotate.mjs" "$ROOT/web/dist"
