#!/usr/bin/env bash
# Scrolling captures of real documents, as a user makes them: manuals that Debian packages ship as HTML shown
# in Debian's Chromium (an app window, smooth scrolling on as shipped), a region over the page's text, 30
# wheel clicks at a reader's pace or a fast one, Enter; a terminal's scrollback; a GTK text view. The truth is built here:
# the page scrolled by script through DevTools (the terminal by its keys) to known offsets and grabbed there.
# The saved image must be the page as it scrolled by: height within 2 rows of the region plus the distance
# scrolled, and at least 99.5 % of its rows equal to the truth row for row.
# Usage: scroll_pages_test.sh <path of the morvane binary> <folder of the e2e helper programs>
# SCROLL_PAGES_CASES picks cases by name (default: all); SCROLL_PAGES_KEEP names a folder for the images of a
# failing case.
set -euo pipefail
# The whole script is one block, read before it runs: bash otherwise reads a script as it goes, and one
# changed while it runs (a checkout or an edit while the soak runs it) goes on from the wrong place.
{
source "$(dirname "$0")/lib.sh"
e2e_setup scroll_pages "$1"
COMPARE=$2/e2e_rows_compare
TEXT_VIEW=$2/e2e_text_view
[ -x "$COMPARE" ] && [ -x "$TEXT_VIEW" ] || fail "no row comparer or text view in $2"
source "$(dirname "$0")/scroll_lib.sh"
CASES=${SCROLL_PAGES_CASES:-bash-manual-reader git-manual-fast sphinx-directives-reader node-sticky-header-reader xterm-scrollback gtk-text-view-reader}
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
# ("reader": 0.2-0.4 s at random; or a fixed figure), $5 the offset the capture starts at (0 unless given).
page_case() {
  local name=$1 file=$2 column=$3 pace=$4 start=${5:-0} geometry rx ry rw rh i delay end off have
  wanted "$name" || return 0
  [ -f "$file" ] || fail "$name: $file is not installed (scripts/install-deps.sh installs it)"
  open_page "$file"
  # Down and back first, as the truth is made: a sticky bar is not laid out alike at load and after it
  # has stuck once.
  scroll_page 200 >/dev/null
  [ "$(scroll_page "$start")" = "$start" ] || fail "$name: the page did not scroll to $start"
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

  # The truth: the region at the start, then the page rows below it as later offsets show them. A bar the
  # page keeps over the top of the region once it scrolls hides the $cover rows under it there, and a bar
  # that gets lower as it sticks (its title gives way to one line) moves every row below it up by $shift.
  local cover shift
  [ "$(scroll_page "$start")" = "$start" ] || fail "$name: the page did not scroll back to $start"
  wait_until 20 grab_settled "$rw" "$rh" "$rx" "$ry" "$T/still.rgba" || fail "$name: the page never settled at $start"
  cp "$T/still.rgba" "$T/truth.rgba"
  shift=$(page "document.documentElement.scrollHeight")
  scroll_page $((start + 200)) >/dev/null
  shift=$((shift - $(page "document.documentElement.scrollHeight")))
  cover=$(page "(() => { const top = $ry - (screenY + outerHeight - innerHeight), left = $rx - screenX - (outerWidth - innerWidth) / 2;
    let cover = 0;
    for (const e of document.querySelectorAll('*')) {
      if (!['sticky', 'fixed'].includes(getComputedStyle(e).position)) continue;
      const r = e.getBoundingClientRect();
      if (r.top <= top && r.bottom > top && r.left < left + $rw && r.right > left) cover = Math.max(cover, Math.ceil(r.bottom - top));
    }
    return cover; })()")
  [ "$cover" -lt $((rh / 2)) ] || fail "$name: a bar covers $cover of the region's $rh rows"
  have=$((start + rh - shift))  # the next page row wanted, as the page lies once scrolled
  while [ "$have" -lt $((end + rh)) ]; do
    off=$((have - cover < end ? have - cover : end))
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
# A sticky top bar over the text, stuck from the start: it shows once, at the top. (Started at the page's
# top, the bar gets lower as it sticks and the browser moves the page by a fraction of a row to keep the
# text in place: the first screen then rests with some text lines a row off from where a scripted scroll
# puts them, which no truth made here can show.)
page_case node-sticky-header-reader /usr/share/doc/nodejs/api/fs.html '#column1' reader 300
[ -n "$BROWSER_UP" ] && exec 7>&-

# A capture of the region ($2, $3) $4 x $5 over a program scrolled by the wheel at the region's middle, 30
# clicks at a reader's pace, then Enter; $1 names the case.
wheel_capture() {
  local name=$1 rx=$2 ry=$3 rw=$4 rh=$5 before i
  before=$(count_rows)
  select_screen_region "$rx" "$ry" $((rx + rw)) $((ry + rh))
  wait_until 20 visible_named "$CONTROLS" || fail "$name: the scrolling capture's controls did not open"
  xdotool mousemove $((rx + rw / 2)) $((ry + rh / 2))
  for ((i = 0; i < 30; i++)); do
    xdotool click 5
    sleep 0.$((2 + RANDOM % 3))$((RANDOM % 10))
  done
  wait_until 20 grab_settled "$rw" "$rh" "$rx" "$ry" "$T/still.rgba" || fail "$name: the view never settled"
  xdotool key Return
  wait_until 30 rows_at_least $((before + 1)) || fail "$name: Enter saved no scrolling capture"
  wait_until 10 hidden_named "$CONTROLS" || fail "$name: the controls stayed open after Enter"
}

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
  wheel_capture "$name" "$rx" "$ry" "$rw" "$rh"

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

# ---- a toolkit program's text: the licence in a GTK text view (classic scroll bars, outside the text),
# scrolled by the wheel as GTK scrolls, 30 clicks at a reader's pace; the truth scrolled there by line
gtk_case() {
  local name=gtk-text-view-reader rx ry rw rh have off end
  wanted "$name" || return 0
  mkfifo "$T/view.in"
  GTK_OVERLAY_SCROLLING=0 "$TEXT_VIEW" /usr/share/common-licenses/GPL-3 "Text view" <"$T/view.in" >"$T/view.out" \
    2>>"$T/view.log" &
  PIDS+=($!)
  exec 8>"$T/view.in"
  view_drawn() { grep -q '^view ' "$T/view.out"; }
  wait_until 30 view_drawn || fail "$name: the text view did not draw"
  read -r _ rx ry rw rh < <(grep -m1 '^view ' "$T/view.out")
  [ "$rw" -ge 200 ] && [ "$rh" -ge 300 ] || fail "$name: the text view gives a region of ${rw}x$rh"
  # Scrolls the view to $1 ("-": where it is) and prints the offset it draws at.
  view_at() {
    local asked
    asked=$(grep -c '^at ' "$T/view.out")
    echo "$1" >&8
    answered() { [ "$(grep -c '^at ' "$T/view.out")" -gt "$asked" ]; }
    wait_until 10 answered || fail "$name: the text view did not answer"
    grep '^at ' "$T/view.out" | tail -1 | cut -d' ' -f2
  }
  [ "$(view_at 0)" = 0 ] || fail "$name: the text view did not scroll to its top"
  wait_until 20 grab_settled "$rw" "$rh" "$rx" "$ry" "$T/still.rgba" || fail "$name: the text view never settled"
  wheel_capture "$name" "$rx" "$ry" "$rw" "$rh"
  end=$(view_at -)

  : >"$T/truth.rgba"
  have=0
  while [ "$have" -lt $((end + rh)) ]; do
    off=$((have < end ? have : end))
    [ "$(view_at "$off")" = "$off" ] || fail "$name: the text view did not scroll to $off"
    wait_until 20 grab_settled "$rw" "$rh" "$rx" "$ry" "$T/still.rgba" || fail "$name: the view never settled at $off"
    tail -c +$(((have - off) * rw * 4 + 1)) "$T/still.rgba" >>"$T/truth.rgba"
    have=$((off + rh))
  done
  exec 8>&-
  check_capture "$rw" "$name"
}
gtk_case

stop_app
pass "SIGTERM exits 0"
exit
}
