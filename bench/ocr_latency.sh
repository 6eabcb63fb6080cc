#!/usr/bin/env bash
# Text recognition through the real app against Debian's `tesseract` command on the same pixels, in the
# same run: a private X server (Xvfb + openbox), paragraphs of real text (two licences and a manual page)
# painted on the screen in DejaVu Sans and Sans Mono at 11, 14 and 18 px, dark on light and light on
# dark; the OCR hotkey, a drag over the paragraph held for OCR_HOLD_MS from the hotkey (a user's
# selection), and the time from the mouse release to the text shown in the OCR window
# (bench/ocr_probe.cpp, from the X server's framebuffer). Right after each recognition the command gets
# the drag's crop of the same screen as a PNG, with the app's default languages (eng+ces); its wall time
# counts its model load. Character error rate of both against the painted text, white space collapsed.
# First = the first recognition after the app started (and went quiet), later = the ones after it (the
# window closed between them, as a user closes it). Ratios are per pair (app / command of the same
# round); the summary gives their median and maximum, and the load average around the run.
# Usage: bench/ocr_latency.sh [build-dir]
#   OCR_STARTS=2 app starts (each recognises every paragraph once), OCR_HOLD_MS=1000, OCR_LOGS=<dir>
#   keeps the texts and the app's log.
set -euo pipefail
BUILD=$(readlink -f "${1:-build}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
STARTS=${OCR_STARTS:-2}
HOLD_MS=${OCR_HOLD_MS:-1000}
APP=$BUILD/src/morvane
PROBE=$BUILD/bench/ocr_probe
# shellcheck source=lib.sh
source "$ROOT/bench/lib.sh"
bench_require_built ocr "$APP" "$PROBE"
command -v tesseract >/dev/null || { echo "ocr bench: the tesseract command is missing (scripts/install-deps.sh)" >&2; exit 1; }
bench_scratch ocr fb

NAME="Morvane — Text Recognition"
# The paragraphs: a few lines of each text, as a user would select them.
paragraph() {
  case $1 in
    gpl) sed -n '/The licenses for most software and other practical works/,/^$/p' /usr/share/common-licenses/GPL-3 ;;
    apache) sed -n '/2. Grant of Copyright License/,/^$/p' /usr/share/common-licenses/Apache-2.0 ;;
    # A manual page's first paragraphs where one is installed; else another paragraph of the licence.
    man) if MANWIDTH=80 man -P cat ls 2>/dev/null | grep -q '^DESCRIPTION'; then
           MANWIDTH=200 man -P cat ls 2>/dev/null | sed -n '/^DESCRIPTION/,/^ *-b,/p' | sed '1d;$d'
         else
           sed -n '/When we speak of free software/,/^$/p' /usr/share/common-licenses/GPL-3
         fi ;;
  esac | tr -s ' \n' ' ' | sed 's/^ //; s/ $//' | fold -s -w 72
}
# <name> <text> <font> <px> <fg> <bg>
CASES=(
  "gpl-sans-11-dark gpl DejaVu-Sans 11 #202020 #f4f4f4"
  "apache-mono-14-light apache DejaVu-Sans-Mono 14 #e8e8e8 #1e1e1e"
  "man-sans-18-dark man DejaVu-Sans 18 #202020 #f4f4f4"
  "gpl-mono-11-light gpl DejaVu-Sans-Mono 11 #e8e8e8 #1e1e1e"
  "apache-sans-14-dark apache DejaVu-Sans 14 #202020 #f4f4f4"
  "man-mono-18-light man DejaVu-Sans-Mono 18 #e8e8e8 #1e1e1e"
)

# Character error rate (%) of <hypothesis file> against <reference file>, white space collapsed.
cer() {
  python3 - "$1" "$2" <<'PY'
import sys
norm = lambda p: " ".join(open(p, encoding="utf-8", errors="replace").read().split())
hyp, ref = norm(sys.argv[1]), norm(sys.argv[2])
prev = list(range(len(hyp) + 1))
for i, r in enumerate(ref, 1):
    cur = [i] + [0] * len(hyp)
    for j, h in enumerate(hyp, 1):
        cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r != h))
    prev = cur
print(f"{100.0 * prev[-1] / max(len(ref), 1):.2f}")
PY
}

(
  bench_start_display "$FB"
  bench_private_home "$T"
  mkdir -p "$T/shots"
  cat >"$DATA/settings.json" <<JSON
{"saveLocation": "$T/shots", "autostartInitialized": true, "autoCopy": false, "shortcuts": {"ocr": "Shift+F10"}}
JSON

  LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
  # Each case's screen and its crop, made before the app runs.
  for c in "${CASES[@]}"; do
    read -r name text font px fg bg <<<"$c"
    paragraph "$text" >"$T/$name.ref"
    convert -background "$bg" -fill "$fg" -font "$font" -pointsize "$px" -density 72 "label:$(sed 's/%/%%/g; s/\\/\\\\/g' "$T/$name.ref")" "$T/$name.block.png"
    read -r bw bh <<<"$(identify -format '%w %h' "$T/$name.block.png")"
    # The drag: 12 px of margin around the paragraph, painted at 200,200 on a screen of its background.
    echo "188 188 $((200 + bw + 12)) $((200 + bh + 12))" >"$T/$name.drag"
    convert -size 1920x1080 "xc:$bg" "$T/$name.block.png" -geometry +200+200 -composite -depth 8 "PNG24:$T/$name.screen.png"
    convert "$T/$name.screen.png" -crop "$((bw + 24))x$((bh + 24))+188+188" +repage "PNG24:$T/$name.crop.png"
  done
  # The command on a case's crop, as installed and with one thread: prints both wall times (ms); its text
  # goes to $T/<case>.cmd.txt. On a loaded machine the command's own threads wait on each other (a run of
  # a second took minutes here), so one taking over 30 s is stopped and counted as 30 s; the summary
  # compares with the faster of the two.
  command_ms() {
    local start threads one
    start=$(date +%s%N)
    timeout 30 tesseract "$T/$1.crop.png" "$T/$1.cmd" -l eng+ces >/dev/null 2>&1 || true
    threads=$(( ($(date +%s%N) - start) / 1000000 ))
    start=$(date +%s%N)
    OMP_THREAD_LIMIT=1 tesseract "$T/$1.crop.png" "$T/$1.cmd" -l eng+ces >/dev/null 2>&1
    one=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "$threads $one"
  }

  toolbar_drawn() {  # the overlay dims the flat screen: its pixel is no longer the background
    [ "$(import -window root -crop 1x1+1800+1000 +repage -depth 8 txt:- 2>/dev/null | grep -oE '#[0-9A-Fa-f]{6}' | head -n 1)" != "$1" ]
  }
  pointer_at() { [ "$(xdotool getmouselocation 2>/dev/null | grep -oE 'x:[0-9]+ y:[0-9]+')" = "x:$1 y:$2" ]; }
  ocr_hidden() { ! xdotool search --onlyvisible --name "^$NAME\$" >/dev/null 2>&1; }

  # One recognition: <case> <first|later>; appends "<case> <ms> <cer>" to $T/app-<first|later> (ms -1:
  # the text was not seen).
  recognise() {
    local name bg x0 y0 x1 y1 out ms wx wy ww wh clip pressed
    read -r name _ _ _ _ bg <<<"$1"
    read -r x0 y0 x1 y1 <"$T/$name.drag"
    display -window root "$T/$name.screen.png" 2>/dev/null || true
    sleep 0.5
    pressed=$(date +%s%N)
    xdotool key shift+F10
    test_env_wait 30 toolbar_drawn "$(tr 'a-f' 'A-F' <<<"$bg")" || test_env_wait 30 toolbar_drawn "$bg" ||
      { echo "ocr bench: the OCR hotkey opened no overlay" >&2; exit 1; }
    xdotool mousemove "$x0" "$y0"
    test_env_wait 10 pointer_at "$x0" "$y0"
    xdotool mousedown 1 mousemove $(((x0 + x1) / 2)) $(((y0 + y1) / 2)) mousemove "$x1" "$y1"
    test_env_wait 10 pointer_at "$x1" "$y1"
    sleep 0.3  # the page takes the last motion before the release
    local held=$(( ($(date +%s%N) - pressed) / 1000000 ))
    [ "$held" -lt "$HOLD_MS" ] && sleep "$(awk -v ms=$((HOLD_MS - held)) 'BEGIN { print ms / 1000 }')"
    out=$("$PROBE" --fb "$FB/Xvfb_screen0" --name "$NAME" --timeout-ms 60000) || true
    read -r ms wx wy ww wh <<<"$out"
    if [ -z "${wh:-}" ] || [ "$ww" -le 0 ]; then
      echo "ocr bench: $name: no OCR window was seen ($out)" >&2
      echo "$name -1 -1 $held" >>"$T/app-$2"
      return 0
    fi
    [ "${ms%.*}" -ge 0 ] || echo "ocr bench: $name: no text seen in the OCR window within 60 s" >&2
    # The text as the window holds it: "Copy text" at the footer's right end, then the clipboard.
    clip=""
    for _ in $(seq 1 40); do
      xdotool mousemove $((wx + ww - 46)) $((wy + wh - 30)) click 1
      sleep 0.25
      clip=$(xclip -selection clipboard -t UTF8_STRING -o 2>/dev/null || true)
      [ -n "$clip" ] && break
    done
    printf '%s\n' "$clip" >"$T/$name.$2.app.txt"
    echo "$name $ms $(cer "$T/$name.$2.app.txt" "$T/$name.ref") $held" >>"$T/app-$2"
    printf '' | xclip -selection clipboard
    wmctrl -c "$NAME" || true
    test_env_wait 10 ocr_hidden || true
  }

  for ((s = 0; s < STARTS; s++)); do
    bench_start_app ocr
    pid=$APP_PID
    wait_quiet "$pid"
    i=0
    for c in "${CASES[@]}"; do
      # Start s takes its first recognition from case s, so the first ones cover more than one case.
      idx=$(( (i + s) % ${#CASES[@]} ))
      what=$([ "$i" = 0 ] && echo first || echo later)
      recognise "${CASES[idx]}" "$what"
      i=$((i + 1))
      wait_quiet "$pid"
      # The command's run of the same crop, at the same moment of the machine's load.
      read -r name _ <<<"${CASES[idx]}"
      echo "$name $(command_ms "$name")" >>"$T/cmd-$what"
    done
    bench_stop_app
  done

  # Markdown, as docs/ocr.md quotes it.
  echo "Text recognition: mouse release to the text in the OCR window, against the tesseract command (eng+ces, model load included) on the same crop right after, as installed and with one thread; character error rate against the painted text; load average $LOAD_BEFORE before, $(cut -d' ' -f1-3 /proc/loadavg) after:"
  echo
  echo "| paragraph | recognition | n | app | tesseract (faster) | as installed | one thread | ratio | CER app | CER tesseract |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  for what in first later; do
    [ -s "$T/app-$what" ] || continue
    # Pairs: the app's n-th run of a kind beside the command's n-th run.
    paste -d' ' "$T/app-$what" "$T/cmd-$what" >"$T/pairs-$what"
    for c in "${CASES[@]}"; do
      read -r name _ <<<"$c"
      grep "^$name " "$T/pairs-$what" >"$T/case" || continue
      awk -v n="$name" -v w="$([ "$what" = first ] && echo "first after start" || echo later)" \
        -v seen="$(awk '$2 >= 0' "$T/case" | wc -l)" -v runs="$(wc -l <"$T/case")" \
        -v a="$(awk '$2 >= 0 { print $2 }' "$T/case" | median)" -v c="$(awk '{ print ($6 < $7 ? $6 : $7) }' "$T/case" | median)" \
        -v c6="$(awk '{ print $6 }' "$T/case" | median)" -v c7="$(awk '{ print $7 }' "$T/case" | median)" \
        -v ae="$(awk '$2 >= 0 { print $3 }' "$T/case" | median)" -v ce="$(cer "$T/$name.cmd.txt" "$T/$name.ref")" 'BEGIN {
          if (seen == 0) printf "| %s | %s | 0/%d | not seen by the probe | %.0f ms | %.0f ms | %.0f ms | – | – | %.2f %% |\n", n, w, runs, c, c6, c7, ce
          else printf "| %s | %s | %d/%d | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %.2f | %.2f %% | %.2f %% |\n", n, w, seen, runs, a, c, c6, c7, (c > 0 ? a / c : 0), ae, ce
        }'
    done
  done
  echo
  echo "| recognition | n | ratio app / tesseract (faster) per pair, median | max | not seen |"
  echo "|---|---|---|---|---|"
  for what in first later; do
    [ -s "$T/pairs-$what" ] || continue
    awk '$2 >= 0 { c = ($6 < $7 ? $6 : $7); if (c > 0) print $2 / c }' "$T/pairs-$what" >"$T/ratios-$what"
    printf '| %s | %d | %.2f | %.2f | %d |\n' "$([ "$what" = first ] && echo "first after start" || echo later)" \
      "$(wc -l <"$T/ratios-$what")" "$(median <"$T/ratios-$what")" "$(maximum <"$T/ratios-$what")" "$(awk '$2 < 0' "$T/pairs-$what" | wc -l)"
  done
  if [ -n "${OCR_LOGS:-}" ]; then
    mkdir -p "$OCR_LOGS"
    cp "$T"/*.ref "$T"/*.txt "$T"/app-* "$T"/cmd-* "$T/app.log" "$OCR_LOGS/" 2>/dev/null || true
  fi
)
