#!/usr/bin/env bash
# The scrolling capture in the real app: a test client (e2e_scroll_document) shows a tall document between a
# fixed header and footer and scrolls by a fixed number of rows per wheel click. The scroll shortcut opens the
# overlay, a drag over the client starts the capture, xdotool turns the wheel, Enter saves: the PNG must hold
# exactly the rectangle's header rows, every document row scrolled through and its footer rows. Also: scrolling
# up first, Escape saving nothing, and a selection under 50 px saved at once as a still.
# Usage: scroll_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_setup scroll "$1"
DOC=$2/e2e_scroll_document
[ -x "$DOC" ] || fail "no test client at $DOC"
source "$(dirname "$0")/scroll_lib.sh"

# ---- the test client
read -r DOC_W DOC_H HEADER FOOTER STEP < <("$DOC" layout)
STATE=$T/document.state
"$DOC" show "$STATE" >>"$T/document.log" 2>&1 &
PIDS+=($!)
wait_window WIN 20 '^Scroll Document$' || fail "the test client's window was not placed"
[ "$WW $WH" = "$DOC_W $DOC_H" ] || fail "the test client's window is ${WW}x$WH, not ${DOC_W}x$DOC_H"
offset() { awk '/^offset/ { print $2 }' "$STATE" 2>/dev/null; }
at_offset() { [ "$(offset)" = "$1" ]; }
# Whether the screen shows the client's rectangle "x y w h" (window coordinates) exactly as painted.
shows() {
  "$DOC" still "$T/still.rgba" "$1" "$2" "$3" "$4" "$(offset)" &&
    import -window root -crop "$3x$4+$((WX + $1))+$((WY + $2))" +repage -depth 8 "rgba:$T/screen.rgba" 2>/dev/null &&
    cmp -s "$T/still.rgba" "$T/screen.rgba"
}
wait_until 20 at_offset 0 || fail "the test client reported no state (state: '$(cat "$STATE" 2>/dev/null)')"
wait_until 20 shows 0 0 "$DOC_W" "$DOC_H" || fail "the screen does not show the client's pixels at $WX,$WY"
pass "test client ${DOC_W}x${DOC_H} at $WX,$WY: $HEADER header rows, $FOOTER footer rows, $STEP rows per click"

start_app --hidden
wait_app_ready

# The scroll shortcut, then a drag from window point ($1, $2) to ($3, $4) on the overlay.
select_region() { select_screen_region $((WX + $1)) $((WY + $2)) $((WX + $3)) $((WY + $4)); }
# The window under the pointer, with its name and geometry: where wheel clicks that missed the client went.
under_pointer() {
  local WINDOW="" X="" Y=""
  eval "$(xdotool getmouselocation --shell 2>/dev/null)"
  echo "window $WINDOW '$(xdotool getwindowname "$WINDOW" 2>/dev/null)' $(xwininfo -id "$WINDOW" 2>/dev/null | awk '/geometry/ { print $2 }') at $X,$Y; client $WIN"
}
# Turns the wheel $2 clicks (4 up, 5 down; $1) over the middle of the client and waits until it shows row $3.
wheel() {
  xdotool mousemove $((WX + DOC_W / 2)) $((WY + DOC_H / 2)) click --repeat "$2" --delay 100 "$1"
  wait_until 20 at_offset "$3" || fail "after $2 wheel clicks the client is at offset $(offset), not $3; under the pointer: $(under_pointer)"
}
# Saved PNG against what the client painted: rectangle "x y w h", the offset the view ended at.
check_stitched() {
  local x=$1 y=$2 w=$3 h=$4 last=$5 shot size rows first at
  shot=$(newest_shot)
  size=$(identify -format '%w %h' "$shot") || fail "the saved file is not an image: $shot"
  [ "${size% *}" = "$w" ] || fail "the scrolling capture is ${size/ /x}, not $w wide"
  rows=${size#* }
  first=$("$DOC" expect "$T/expected.rgba" "$x" "$y" "$w" "$h" "$last" "$rows") ||
    fail "a ${size/ /x} capture cannot come from a $w x $h rectangle that ended at offset $last"
  convert "$shot" -depth 8 "rgba:$T/saved.rgba"
  if ! cmp -s "$T/saved.rgba" "$T/expected.rgba"; then
    at=$(cmp "$T/saved.rgba" "$T/expected.rgba" 2>&1 | awk '/differ/ { print $5 }' | tr -d , || true)
    [ -n "${SCROLL_TEST_KEEP:-}" ] && cp "$shot" "$T/saved.rgba" "$T/expected.rgba" "$SCROLL_TEST_KEEP/"
    # What was seen where they part: the first pixel that differs, saved against expected, and how many rows differ.
    local px=$(((${at:-1} - 1) / 4)) seen wanted bad
    seen=$(od -An -tu1 -j $((px * 4)) -N4 "$T/saved.rgba" | xargs)
    wanted=$(od -An -tu1 -j $((px * 4)) -N4 "$T/expected.rgba" | xargs)
    bad=$(cmp -l "$T/saved.rgba" "$T/expected.rgba" 2>/dev/null | awk -v r=$((w * 4)) '{ print int(($1 - 1) / r) }' | uniq | wc -l || true)
    fail "the ${size/ /x} capture (first view at offset $first) differs from header + document + footer from row $((px / w)) on: at x $((px % w)) it is RGBA $seen, not $wanted; $bad rows differ"
  fi
  FIRST=$first
}

# The rectangle: 30 header rows, the whole view and 20 footer rows of the client, most of its width.
RX=40 RY=30 RW=560
RH=$((DOC_H - FOOTER + 20 - RY))

# ---- scrolling down: the shortcut, a drag, 30 wheel clicks, Enter
select_region "$RX" "$RY" $((RX + RW)) $((RY + RH))
wait_until 20 visible_named "$CONTROLS" || fail "the scrolling capture's controls did not open"
wheel 5 30 $((30 * STEP))
xdotool key Return
wait_until 30 rows_at_least 1 || fail "Enter saved no scrolling capture ($(count_shots) files)"
wait_until 10 hidden_named "$CONTROLS" || fail "the controls stayed open after Enter"
check_stitched "$RX" "$RY" "$RW" "$RH" $((30 * STEP))
[ "$FIRST" -le $((20 * STEP)) ] || fail "the capture's first frame came only at offset $FIRST: little was scrolled while capturing"
pass "scrolled down 30 clicks: $(identify -format '%wx%h' "$(newest_shot)") equal byte for byte to header + document rows from offset $FIRST + footer"

# ---- scrolling up first: the first frame is mid-document, the rows above it are never added
START=$(offset)
select_region "$RX" "$RY" $((RX + RW)) $((RY + RH))
wait_until 20 visible_named "$CONTROLS" || fail "the scrolling capture's controls did not open"
TOP=$((START - 20 * STEP))
wheel 4 20 "$TOP"
END=$((TOP + 36 * STEP))
wheel 5 36 "$END"
xdotool key Return
wait_until 30 rows_at_least 2 || fail "Enter saved no scrolling capture after scrolling up first"
wait_until 10 hidden_named "$CONTROLS" || fail "the controls stayed open after Enter"
check_stitched "$RX" "$RY" "$RW" "$RH" "$END"
[ "$FIRST" -gt "$TOP" ] || fail "the capture's first frame (offset $FIRST) came after the upward scrolling: nothing was scrolled back"
pass "up 20 then down 36 clicks from offset $START: the capture starts at offset $FIRST and holds the rows down to $END, byte for byte"

# ---- Escape: the windows close, nothing is saved
files=$(count_shots)
select_region "$RX" "$RY" $((RX + RW)) $((RY + RH))
wait_until 20 visible_named "$CONTROLS" || fail "the scrolling capture's controls did not open"
wheel 5 5 $((END + 5 * STEP))
xdotool key Escape
wait_until 10 hidden_named "$CONTROLS" || fail "Escape did not close the controls"
# The worker closes its windows last, after any save: with them gone, nothing more is coming.
[ "$(count_shots)" = "$files" ] && [ "$(count_rows)" = 2 ] || fail "Escape saved a capture ($(count_shots) files, $(count_rows) rows)"
pass "Escape closes the scrolling capture and saves nothing"

# ---- a selection under 50 px is saved at once, as a still of kind scroll
select_region "$RX" 200 $((RX + RW)) 240
wait_until 20 rows_at_least 3 || fail "the 40-px selection was not saved"
visible_named "$CONTROLS" && fail "the 40-px selection opened the scrolling capture's controls"
SHOT=$(newest_shot)
[ "$(identify -format '%w %h' "$SHOT")" = "$RW 40" ] || fail "the still is $(identify -format '%wx%h' "$SHOT"), not ${RW}x40"
"$DOC" still "$T/expected.rgba" "$RX" 200 "$RW" 40 "$(offset)"
convert "$SHOT" -depth 8 "rgba:$T/saved.rgba"
cmp -s "$T/saved.rgba" "$T/expected.rgba" || fail "the 40-px still differs from the client's pixels"
pass "a ${RW}x40 selection is saved at once, equal to the client's pixels, with no controls"

stop_app
pass "SIGTERM exits 0"
