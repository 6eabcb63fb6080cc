#!/usr/bin/env bash
# Scrolling captures of real documents, as a user makes them: manuals that Debian packages ship as HTML shown
# in Debian's Chromium (an app window, smooth scrolling on as shipped), a region over the page's text, 30
# wheel clicks at a reader's pace or a fast one, Enter; and a terminal's scrollback. The truth is built here:
# the page scrolled by script through DevTools (the terminal by its keys) to known offsets and grabbed there.
# The saved image must be the page as it scrolled by: height within 2 rows of the region plus the distance
# scrolled, and at least 99.5 % of its rows equal to the truth row for row.
# Usage: scroll_pages_test.sh <path of the morvane binary> <folder of the e2e helper programs>
# SCROLL_PAGES_CASES picks cases by name (default: all); SCROLL_PAGES_KEEP names a folder for the images of a
# failing case.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup scroll_pages "$1"
COMPARE=$2/e2e_rows_compare
[ -x "$COMPARE" ] || fail "no row comparer at $COMPARE"
source "$(dirname "$0")/scroll_lib.sh"
CASES=${SCROLL_PAGES_CASES:-bash-manual-reader git-manual-fast sphinx-directives-reader xterm-scrollback}
wanted() { [[ " $CASES " == *" $1 "* ]]; }

start_app --hidden
wait_app_ready

# Grabs the screen rectangle "W H X Y" as raw RGBA rows.
grab() { import -window root -crop "$1x$2+$3+$4" +repage -depth 8 "rgba:$5" 2>/dev/null; }
grab_settled() {
  local before
  grab "$@" && before=$(md5sum <"$5") && sleep 0.15 && grab "$@" && [ "$(md5sum <"$5")" = "$before" ]
}

# Compares the newest capture with $T/truth.rgba (region width $1); $2 names the case.
check_capture() {
  local w=$1 name=$2 shot size start saved expected equal differ
  shot=$(newest_shot)
  size=$(identify -format '%w %h' "$shot") || fail "$name: the saved file is not an image: $shot"
  [ "${size% *}" = "$w" ] || fail "$name: the capture is ${size/ /x}, not $w wide"
  convert "$shot" -depth 8 "rgba:$T/saved.rgba"
  { read -r _ start _ saved _ expected _ equal; read -r differ; } < <("$COMPARE" "$T/saved.rgba" "$T/truth.rgba" "$w")
  local report="$name: ${size/ /x} saved from truth row $start on, $expected rows expected, $equal equal; $differ"
  if [ -n "${SCROLL_PAGES_KEEP:-}" ]; then cp "$shot" "$SCROLL_PAGES_KEEP/$name.png"; cp "$T/truth.rgba" "$SCROLL_PAGES_KEEP/$name.truth.rgba"; fi
  [ "$start" -le $((expected / 2)) ] || fail "$report: the first frame came late, little was scrolled while capturing"
  local d=$((saved - expected))
  [ "${d#-}" -le 2 ] || fail "$report: the height is off by $d rows"
  [ $((equal * 1000)) -ge $((expected * 995)) ] || fail "$report: fewer than 99.5 % of the rows are right"
  pass "$report"
}

# ---- the browser, driven through DevTools on a pipe
BROWSER_FIFO=$T/devtools.fifo
BROWSER_REPLIES=$T/devtools-replies.log
mkfifo "$BROWSER_FIFO"
: >"$BROWSER_REPLIES"
BROWSER_UP=""
start_browser() {
  node "$ROOT/tests/e2e/browser_devtools.mjs" "$BROWSER_FIFO" "$BROWSER_REPLIES" /usr/bin/chromium --no-sandbox \
    --user-data-dir="$T/profile" --no-first-run --no-default-browser-check --password-store=basic \
    --window-position=0,0 --window-size=1000,760 --app="file://$1" >>"$T/browser.log" 2>&1 &
  PIDS+=($!)
  exec 7>"$BROWSER_FIFO"
}
# Evaluates a page script; prints its value as JSON.
page() {
  # Page scripts run in command substitutions (subshells): the id comes from the clock, not a counter.
  local id reply
  id=$(date +%s%N)
  echo "$id ${1//$'\n'/ }" >&7
  answered() { reply=$(sed -n "s/^$id //p" "$BROWSER_REPLIES") && [ -n "$reply" ]; }
  wait_until 30 answered || fail "the page did not answer: $1"
  [ "${reply#!}" = "$reply" ] || fail "the page script failed: $1: $reply"
  echo "$reply"
}
open_page() {
  local url=file://$1
  if [ -z "$BROWSER_UP" ]; then start_browser "$1"; BROWSER_UP=1; else page "location.href = '$url', 0" >/dev/null; fi
  loaded() { [ "$(page "document.readyState === 'complete' && location.href === '$url'")" = true ]; }
  wait_until 60 loaded || fail "the browser did not load $url"
}
# Scrolls at once (no animation) to $1 and prints the offset reached after two frames.
scroll_page() {
  page "(async () => { scrollTo({top: $1, behavior: 'instant'});
    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return scrollY; })()"
}
scroll_still() {
  local before
  before=$(page scrollY) && sleep 0.25 && [ "$(page scrollY)" = "$before" ]
}

# One document: $1 case name, $2 file, $3 selector of its text column, $4 seconds between wheel clicks
# ("reader": 0.2-0.4 s at random; or a fixed figure).
page_case() {
  local name=$1 file=$2 column=$3 pace=$4 geometry rx ry rw rh i delay end off have
  wanted "$name" || return 0
  [ -f "$file" ] || fail "$name: $file is not installed (scripts/install-deps.sh installs it)"
  open_page "$file"
  [ "$(scroll_page 0)" = 0 ] || fail "$name: the page did not scroll to its top"
  # The region: the text column within the viewport, in screen pixels, clear of the scroll bar.
  geometry=$(page "(() => { const c = document.querySelector('$column').getBoundingClientRect();
    const top = screenY + outerHeight - innerHeight, left = screenX + (outerWidth - innerWidth) / 2;
    const x0 = Math.max(0, Math.ceil(c.left)), x1 = Math.min(document.documentElement.clientWidth, Math.floor(c.right));
    return [left + x0 + 4, top + 24, x1 - x0 - 8, innerHeight - 48].map(Math.round).join(' '); })()")
  read -r rx ry rw rh <<<"${geometry//\"/}"
  [ "$rw" -ge 200 ] && [ "$rh" -ge 300 ] || fail "$name: the text column gives a region of ${rw}x$rh"
  wait_until 20 grab_settled "$rw" "$rh" "$rx" "$ry" "$T/still.rgba" || fail "$name: the page never settled"

  local before
  before=$(count_rows)
  select_screen_region "$rx" "$ry" $((rx + rw)) $((ry + rh))
  wait_until 20 visible_named "$CONTROLS" || fail "$name: the scrolling capture's controls did not open"
  # The wheel over the page's left margin, where no link can be hovered.
  xdotool mousemove $((rx - 2)) $((ry + rh / 2))
  for ((i = 0; i < 30; i++)); do
    xdotool click 5
    if [ "$pace" = reader ]; then delay=0.$((2 + RANDOM % 3))$((RANDOM % 10)); else delay=$pace; fi
    sleep "$delay"
  done
  wait_until 20 scroll_still || fail "$name: the page kept scrolling"
  end=$(page scrollY)
  xdotool key Return
  wait_until 30 rows_at_least $((before + 1)) || fail "$name: Enter saved no scrolling capture"
  wait_until 10 hidden_named "$CONTROLS" || fail "$name: the controls stayed open after Enter"

  # The truth: the page rows from the region's top at offset 0 down to the region's bottom at offset $end.
  : >"$T/truth.rgba"
  have=0
  while [ "$have" -lt $((end + rh)) ]; do
    off=$((have < end ? have : end))
    [ "$(scroll_page "$off")" = "$off" ] || fail "$name: the page did not scroll to $off"
    wait_until 20 grab_settled "$rw" "$rh" "$rx" "$ry" "$T/still.rgba" || fail "$name: the page never settled at $off"
    tail -c +$(((have - off) * rw * 4 + 1)) "$T/still.rgba" >>"$T/truth.rgba"
    have=$((off + rh))
  done
  check_capture "$rw" "$name"
}

page_case bash-manual-reader /usr/share/doc/bash-doc/bashref.html html reader
page_case git-manual-fast /usr/share/doc/git-doc/user-manual.html html 0.05
page_case sphinx-directives-reader /usr/share/doc/sphinx-doc/html/usage/restructuredtext/directives.html div.body reader
[ -n "$BROWSER_UP" ] && exec 7>&-

# ---- a terminal's scrollback: the licence text in xterm, scrolled back to its top, then down 30 clicks
xterm_case() {
  local name=xterm-scrollback id rx ry rw rh rows=40 line have off step clicks=0 i
  wanted "$name" || return 0
  xterm -geometry 100x$rows+0+0 -fa "DejaVu Sans Mono" -fs 10 -sl 5000 -title "Scrollback" \
    -e sh -c 'cat /usr/share/common-licenses/GPL-3; exec sleep 600' >>"$T/xterm.log" 2>&1 &
  PIDS+=($!)
  wait_window id 30 '^Scrollback$' || fail "$name: xterm did not open"
  line=$(((WH - 4) / rows))  # xterm's inner border is 2 pixels
  rx=$((WX + 2)) ry=$((WY + 2)) rw=$((WW - 4)) rh=$((rows * line))
  xdotool mousemove $((rx + rw / 2)) $((ry + rh / 2))
  to_top() {
    xdotool click --repeat 160 --delay 2 4
    wait_until 20 grab_settled "$rw" "$rh" "$rx" "$ry" "$T/still.rgba" || fail "$name: xterm never settled"
  }
  to_top
  local before
  before=$(count_rows)
  select_screen_region "$rx" "$ry" $((rx + rw)) $((ry + rh))
  wait_until 20 visible_named "$CONTROLS" || fail "$name: the scrolling capture's controls did not open"
  xdotool mousemove $((rx + rw / 2)) $((ry + rh / 2))
  for ((i = 0; i < 30; i++)); do
    xdotool click 5
    sleep 0.$((2 + RANDOM % 3))$((RANDOM % 10))
  done
  wait_until 20 grab_settled "$rw" "$rh" "$rx" "$ry" "$T/still.rgba" || fail "$name: xterm never settled"
  xdotool key Return
  wait_until 30 rows_at_least $((before + 1)) || fail "$name: Enter saved no scrolling capture"
  wait_until 10 hidden_named "$CONTROLS" || fail "$name: the controls stayed open after Enter"

  # The truth: from the top, one click (5 lines) at a time, grabbed whenever a screen's worth has scrolled in.
  to_top
  : >"$T/truth.rgba"
  have=0 off=0
  step=$((rh / (5 * line)))
  while :; do
    tail -c +$(((have - off) * rw * 4 + 1)) "$T/still.rgba" >>"$T/truth.rgba"
    have=$((off + rh))
    [ "$clicks" -lt 30 ] || break
    i=$((30 - clicks < step ? 30 - clicks : step))
    xdotool click --repeat "$i" --delay 20 5
    clicks=$((clicks + i)) off=$((clicks * 5 * line))
    wait_until 20 grab_settled "$rw" "$rh" "$rx" "$ry" "$T/still.rgba" || fail "$name: xterm never settled"
  done
  check_capture "$rw" "$name"
}
xterm_case

stop_app
pass "SIGTERM exits 0"
