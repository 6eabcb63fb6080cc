# Sourced by the end-to-end scripts: a display, bus and sound server of the test's own (scripts/test-env.sh),
# a temporary HOME with private XDG folders, and the small helpers every script uses.
# shellcheck shell=bash
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_setup <name> <path of the morvane binary>
#
# Sets BIN, ROOT, T (the temporary folder, removed on exit), DATA (the app's data folder) and PIDS (processes
# killed on exit; start_app adds the app there and sets APP).

e2e_setup() {
  local name=$1
  BIN=$(readlink -f "$2")
  ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

  # Focus, grabs, window lists, the tray watcher and the sound server are then this test's alone, whatever
  # else runs beside it.
  unset DISPLAY DBUS_SESSION_BUS_ADDRESS
  # shellcheck source=../../scripts/test-env.sh
  source "$ROOT/scripts/test-env.sh"
  start_test_env

  T=$(mktemp -d "/tmp/morvane-e2e-$name-XXXXXX")
  PIDS=()
  APP=""
  trap e2e_cleanup EXIT
  # ctest kills a test that outlives its timeout without a word: end it a little sooner, saying where it was.
  E2E_BUDGET=${E2E_BUDGET:-585}
  (e2e_watchdog "$E2E_BUDGET" $$) </dev/null >/dev/null 2>&1 &
  E2E_WATCHDOG=$!
  trap e2e_on_timeout TERM
  # Under set -e a command failing outside a condition ends the script; it must not end it silently.
  set -o errtrace
  trap 'e2e_on_error $? "${BASH_SOURCE[0]##*/}" "$LINENO" "$BASH_COMMAND"' ERR

  # The sound server of the test environment stays reachable from the private runtime folder.
  if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/pulse/native" ]; then
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  fi
  export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache
  export XDG_RUNTIME_DIR=$T/run TMPDIR=$T/tmp
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  DATA=$XDG_DATA_HOME/com.kelto.morvane
  mkdir -p "$DATA"
}

e2e_cleanup() {
  local p
  kill -TERM "$E2E_WATCHDOG" 2>/dev/null || true
  for p in "${PIDS[@]}"; do { kill -KILL "$p" && wait "$p"; } 2>/dev/null || true; done
  # Web processes of a killed app may still write their caches for a moment.
  rm -rf "$T" 2>/dev/null || { sleep 1; rm -rf "$T" 2>/dev/null || true; }
  stop_test_env
}

fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "$T"/*.log; do [ -f "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }; done
  exit 1
}
pass() { echo "ok: $*"; }

e2e_watchdog() {
  sleep "$1" &
  local nap=$!
  trap 'kill $nap; exit 0' TERM
  wait "$nap" && kill -TERM "$2"
}

e2e_on_timeout() {
  trap - TERM ERR
  local where="" i
  for ((i = 1; i < ${#FUNCNAME[@]} - 1; i++)); do where+=" ${FUNCNAME[i]} (called at line ${BASH_LINENO[i]})"; done
  fail "still running after ${E2E_BUDGET} s, in$where: $BASH_COMMAND"
}

e2e_on_error() {
  trap - ERR
  fail "$2 line $3 ended with status $1: $4"
}

# Runs a command until it succeeds, for up to $1 seconds by the clock however long each try takes (a try
# that takes screenshots or sleeps must not stretch the wait, nor a quick one cut it short). The last try
# may begin just before the deadline and still count.
wait_until() {
  local seconds=$1 start now
  shift
  monotonic_cs start
  while true; do
    "$@" && return 0
    monotonic_cs now
    ((now - start < seconds * 100)) || return 1
    sleep 0.05
  done
}

start_app() {
  "$BIN" "$@" >>"$T/app.log" 2>&1 &
  APP=$!
  PIDS+=("$APP")
}

# The desktop's stand-ins from the helper folder $1: the notification server, which appends every
# notification to $T/notifications ("summary<TAB>body"), and the tray's watcher, which lists registered
# items in $T/items.
start_notification_server() {
  : >"$T/notifications"
  "$1/e2e_notifications" "$T/notifications" >"$T/notifier.log" 2>&1 &
  PIDS+=("$!")
  wait_until 10 grep -q ready "$T/notifier.log" || fail "the test notification server did not start"
}
start_tray_watcher() {
  : >"$T/watcher.log"
  "$1/e2e_sni_watcher" "$T/items" >"$T/watcher.log" 2>&1 &
  PIDS+=("$!")
  wait_until 10 grep -q ready "$T/watcher.log" || fail "the test watcher did not start"
}

# Waits until the single-instance socket is up: the app has started.
wait_app_started() {
  wait_until 30 test -S "$XDG_RUNTIME_DIR/com.kelto.morvane/instance.sock" || fail "the app did not start"
}

# Waits until the app's start-up task has run: it grabs the shortcuts (each grab checked with the X
# server) before it opens the history, so once "morvane.db" exists the hotkeys work. Only for a data
# folder that starts without a history file.
wait_app_ready() {
  wait_app_started
  wait_until 60 test -f "$DATA/morvane.db" || fail "the app did not finish its start-up (no history file)"
}

# A digest of the screen's pixels in the rectangle "WxH+X+Y".
screen_digest() { import -window root -crop "$1" +repage rgb:- 2>/dev/null | md5sum; }
# Whether the rectangle shows the same pixels twice, 150 ms apart (an animation has ended).
screen_settled() {
  local before
  before=$(screen_digest "$1") || return 1
  sleep 0.15
  [ "$(screen_digest "$1")" = "$before" ]
}

# Ends the app with SIGTERM; it must quit with exit code 0.
stop_app() {
  local rc=0
  kill -TERM "$APP"
  wait "$APP" || rc=$?
  [ "$rc" -eq 0 ] || fail "SIGTERM ended the app with exit code $rc"
  APP=""
}

# xdotool gives up with an X error when a window goes away during its search (the flash closing, say):
# such a run counts as "not found" and is tried again.
# Of the window ids read, those at least partly on the screen: a capture overlay made ahead is mapped once
# off the screen, to draw its first frame, and no user sees it there.
on_screen() {
  local id
  while read -r id; do
    xdotool getwindowgeometry --shell "$id" 2>/dev/null |
      awk -F= '{ v[$1] = $2 } END { exit !(v["WIDTH"] > 0 && v["X"] + v["WIDTH"] > 0 && v["Y"] + v["HEIGHT"] > 0) }' &&
      echo "$id"
  done
  return 0
}
# Windows the user can see: viewable (xdotool's --onlyvisible) and on the screen.
visible_named() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null | on_screen)" ]; }
hidden_named() { ! visible_named "$1"; }

# The first visible window whose name matches the pattern, or nothing: a search that fails counts as none.
first_visible_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | on_screen | head -n 1 || true; }
# "X Y W H" of a window, or a failure when it is not viewable (being placed, or gone).
window_geometry() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  grep -q 'Map State: IsViewable' <<<"$info" || return 1
  awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} /Width:/ {w = $2} /Height:/ {h = $2}
    END { print x, y, w, h }' <<<"$info"
}
# Whether a window is viewable with the same geometry twice, 150 ms apart: the window manager has placed it.
window_placed() {
  local before
  before=$(window_geometry "$1") || return 1
  sleep 0.15
  [ "$(window_geometry "$1" || true)" = "$before" ]
}
# Waits up to $2 seconds for a visible window named like $3 that the window manager has placed, and sets the
# variable named $1 to its id and WX, WY, WW, WH to its geometry, all from the step that saw it: a window can
# be unmapped for a moment while it is placed, so a second search may find nothing.
wait_window() {
  local var=$1 seconds=$2 pattern=$3
  placed_named() {
    local id
    id=$(first_visible_named "$pattern")
    [ -n "$id" ] && window_placed "$id" || return 1
    read -r WX WY WW WH < <(window_geometry "$id") || return 1
    printf -v "$var" '%s' "$id"
  }
  wait_until "$seconds" placed_named && return 0
  echo "no placed window named $pattern within $seconds s; visible now: $(first_visible_named "$pattern")" >&2
  return 1
}

# ---- pixels
# "r g b" of one pixel of the screen, or of the image file $3.
pixel() {
  local format='%[fx:int(255*r+.5)] %[fx:int(255*g+.5)] %[fx:int(255*b+.5)]'
  if [ -n "${3:-}" ]; then
    convert "$3" -crop "1x1+$1+$2" +repage -format "$format" info: 2>/dev/null
  else
    import -window root -crop "1x1+$1+$2" +repage -format "$format" info: 2>/dev/null
  fi
}
# Whether "r g b" $1 is within $3 (PIXEL_TOLERANCE, 6 unless set) of "r g b" $2 in every channel.
close_to() {
  awk -v s="$1" -v w="$2" -v t="${3:-${PIXEL_TOLERANCE:-6}}" 'BEGIN { split(s, a, " "); split(w, b, " ");
    for (i = 1; i <= 3; i++) { d = a[i] - b[i]; if (d < -t || d > t) exit 1 } }'
}
# Whether the pixel at ($1, $2) of the screen (or of the image file $4) is close to the colour "$3".
pixel_is() {
  local seen
  seen=$(pixel "$1" "$2" "${4:-}") || return 1
  close_to "$seen" "$3"
}
hex() { printf '#%02X%02X%02X' $1; }

# Writes the app's settings.json: the captures folder, the first run's autostart step already done, and the
# further members given as JSON text, e.g. write_settings "$SHOTS" '"autoCopy": false'.
write_settings() {
  printf '{"saveLocation": "%s", "autostartInitialized": true%s}\n' "$1" "${2:+, $2}" >"$DATA/settings.json"
}

# Sets SCREEN_W and SCREEN_H to the size of the test's screen.
read_screen_size() {
  read -r SCREEN_W SCREEN_H < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
}

# Paints the root window with grey noise of the seed, so that a rectangle shifted by one pixel cannot match and
# flat page colours stand out, drawn over with any further convert arguments; keeps the picture in
# $T/painted.png and sets SCREEN_W, SCREEN_H.
paint_noise() {
  local seed=$1
  shift
  read_screen_size
  convert -size "${SCREEN_W}x${SCREEN_H}" xc:gray -seed "$seed" +noise Random -alpha off "$@" "PNG24:$T/painted.png"
  show_on_root "$T/painted.png"
}
# The picture $1 as the desktop's background. A compositing manager draws the root from the pixmap that
# _XROOTPMAP_ID names (as a desktop's wallpaper setter leaves it), else nothing at all: what a closed
# window showed would stay on the screen.
show_on_root() {
  if [ "${TEST_ENV_COMPOSITOR:-off}" = on ]; then hsetroot -full "$1" >/dev/null 2>&1 || true; else display -window root "$1" || true; fi
}

# Paints the root window in four flat quadrants, COLOURS[0..3] from the top left in reading order, and keeps the
# picture in $T/painted.png; sets SCREEN_W, SCREEN_H and the quadrant size QW, QH.
COLOURS=("224 48 48" "48 192 64" "48 80 224" "224 192 32")
paint_quadrants() {
  read_screen_size
  QW=$((SCREEN_W / 2))
  QH=$((SCREEN_H / 2))
  convert \( -size "${QW}x${QH}" "xc:$(hex "${COLOURS[0]}")" "xc:$(hex "${COLOURS[1]}")" +append \) \
    \( -size "${QW}x${QH}" "xc:$(hex "${COLOURS[2]}")" "xc:$(hex "${COLOURS[3]}")" +append \) -append \
    "PNG24:$T/painted.png"
  show_on_root "$T/painted.png"
  pixel_is $((QW / 2)) $((QH * 3 / 2)) "${COLOURS[2]}" || fail "the screen could not be painted: $(pixel $((QW / 2)) $((QH * 3 / 2)))"
}

# Waits for the quick-access overlay (320 x 296) and its card: placed, drawn (until its page paints, the window
# shows black, or the desktop where no compositor runs) and done sliding in. Sets QAO to its id and qx, qy to its place.
wait_qao_card() {
  wait_window QAO 30 '^Morvane QAO$' || fail "the quick-access overlay did not open"
  qx=$WX
  qy=$WY
  # The card's padding below the progress bar one flat grey at two points (without a compositor the
  # desktop shows where the page has not drawn yet; with one, black), then its row of buttons (y 231..259)
  # standing still.
  qao_card_drawn() {
    local a b
    a=$(pixel $((qx + 160)) $((qy + 276))) && b=$(pixel $((qx + 60)) $((qy + 276))) || return 1
    [ "$a" = "$b" ] && ! close_to "$a" "0 0 0" && awk -v s="$a" 'BEGIN { split(s, v, " ");
      hi = v[1]; lo = v[1]; for (i = 2; i <= 3; i++) { if (v[i] > hi) hi = v[i]; if (v[i] < lo) lo = v[i] }
      exit !(hi - lo <= 12) }' &&
      screen_settled "288x28+$((qx + 16))+$((qy + 231))"
  }
  wait_until 90 qao_card_drawn || fail "the quick-access card was never drawn: $(pixel $((qx + 160)) $((qy + 276))) and $(pixel $((qx + 60)) $((qy + 276))) at its padding"
}

# Opens the card's "More" menu and clicks its item $1 (1 "Open folder", 2 "Pin to screen", 3 "Background…",
# 4 "Delete"). "More" is the last button of the row, 36 px wide and ending 26 px from the right edge; the menu
# opens above the row, items of about 30 px. Those are CSS pixels: under a desktop scale $2 (1 unless given)
# each is that many device pixels.
qao_more_item() {
  local scale=${2:-1}
  d() { awk -v s="$scale" -v v="$1" 'BEGIN { printf "%d", v * s + 0.5 }'; }
  local more="$(d 30)x$(d 24)+$((qx + $(d 261)))+$((qy + $(d 233)))"
  local item="$(d 60)x$(d 16)+$((qx + $(d 184)))+$((qy + $(d 138)))"
  # Its icon drawn and still.
  more_drawn() {
    local sd
    sd=$(import -window root -crop "$more" +repage -format '%[fx:standard_deviation]' info: 2>/dev/null) || return 1
    awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' && screen_settled "$more"
  }
  wait_until 20 more_drawn || fail "the More button was not drawn still at $more"
  local closed
  closed=$(screen_digest "$item")
  menu_drawn() { [ "$(screen_digest "$item")" != "$closed" ] && screen_settled "$item"; }
  xdotool mousemove $((qx + $(d 276))) $((qy + $(d 245))) click 1
  wait_until 60 menu_drawn || fail "the More menu did not open"
  xdotool mousemove $((qx + $(d 214))) $((qy + $(d $((116 + 30 * ($1 - 1)))))) click 1
}

# Paints the root window one flat colour "r g b" ($1) and keeps the picture in $T/painted.png; sets SCREEN_W,
# SCREEN_H.
paint_flat() {
  read_screen_size
  convert -size "${SCREEN_W}x${SCREEN_H}" "xc:$(hex "$1")" "PNG24:$T/painted.png"
  show_on_root "$T/painted.png"
  pixel_is $((SCREEN_W / 2)) $((SCREEN_H / 2)) "$1" || fail "the screen could not be painted: $(pixel $((SCREEN_W / 2)) $((SCREEN_H / 2)))"
}

# Starts the panel's stand-in watcher (tests/e2e/sni_watcher.cpp) from the helpers' folder $1: every item
# that registers is a line of $T/items. Sets WATCHER to its pid.
start_watcher() {
  "$1/e2e_sni_watcher" "$T/items" >"$T/watcher.log" 2>&1 &
  WATCHER=$!
  PIDS+=("$WATCHER")
  wait_until 10 grep -qs ready "$T/watcher.log" || fail "the test watcher did not start"
}

# Starts the watcher and the app with --hidden, and waits until its tray item registered: ITEM is its bus
# name, for item_call and click_item.
start_app_with_tray() {
  start_watcher "$1"
  start_app --hidden
  wait_app_ready
  wait_until 30 test -s "$T/items" || fail "the tray item did not register with the watcher"
  ITEM=$(head -n 1 "$T/items")
}
item_call() { gdbus call --session --dest "$ITEM" "$@"; }
menu_layout() { layout=$(item_call --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' 2>&1); }
# "<id> shown|hidden" of the menu item labelled $1 (dbusmenu names only the properties that differ from
# their defaults, so a visible item has no 'visible' entry).
menu_item() {
  menu_layout || return 1
  grep -oE "\([0-9]+, \{[^}]*'label': <'$1'>[^}]*\}" <<<"$layout" |
    awk '{ id = substr($1, 2); sub(/,$/, "", id); print id, (/'\''visible'\'': <false>/ ? "hidden" : "shown") }'
}
click_item() {
  local id
  id=$(menu_item "$1" | cut -d' ' -f1)
  [ -n "$id" ] || fail "no $1 item in the menu: $layout"
  item_call --object-path /MenuBar --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 0 >/dev/null
}

# ---- the capture overlay and the recorder, as the recording tests drive them
pointer_at() { [ "$(xdotool getmouselocation 2>/dev/null | grep -oE 'x:[0-9]+ y:[0-9]+')" = "x:$1 y:$2" ]; }
# ImageMagick's format $2 of the mask of the theme's danger red (#FF3B30) in the screen rectangle "WxH+X+Y".
red_format() {
  import -window root -crop "$1" +repage png:- 2>/dev/null |
    convert png:- -fx '(r>0.85&&g<0.4&&b<0.4)?1:0' -format "$2" info: 2>/dev/null
}
red_pixels() { red_format "$1" '%[fx:round(mean*w*h)]' || echo 0; }
# The screen rectangle "WxH+X+Y" ($1) is one flat dark grey: neither black nor noise.
flat_grey_at() {
  local stats
  stats=$(import -window root -crop "$1" +repage -format '%[fx:mean] %[fx:standard_deviation]' info: 2>/dev/null) || return 1
  awk -v s="$stats" 'BEGIN { split(s, v, " "); exit !(v[1] > 0.06 && v[2] < 0.05) }'
}
# The overlay's toolbar, 28 px above the bottom edge and centred, drawn over a screen of noise: its top
# padding is then one flat dark grey (the overlay is black until then, or the noise shows through).
noise_toolbar_drawn() { flat_grey_at "20x3+$((SCREEN_W / 2 - 10))+$((SCREEN_H - 28 - 42))"; }
# The same over a screen painted one flat colour "r g b" ($1): its top padding differs from the dimmed
# screen beside the toolbar and from the colour.
flat_toolbar_drawn() {
  local dimmed seen
  dimmed=$(pixel 40 $((SCREEN_H - 28 - 42))) && seen=$(pixel $((SCREEN_W / 2)) $((SCREEN_H - 28 - 42))) || return 1
  ! close_to "$seen" "$dimmed" 12 && ! close_to "$seen" "$1" 12
}
# Drags corner to corner on the overlay of a screen painted "r g b" ($1): the selection is the whole
# monitor. Near its right edge the screen shows undimmed once the page took the last motion.
drag_whole_screen() {
  xdotool mousemove 0 0
  wait_until 10 pointer_at 0 0 || fail "the pointer did not move to 0,0"
  xdotool mousedown 1 mousemove $((SCREEN_W / 2)) $((SCREEN_H / 2)) mousemove $((SCREEN_W - 1)) $((SCREEN_H - 1))
  wait_until 10 pointer_at $((SCREEN_W - 1)) $((SCREEN_H - 1)) || fail "the drag did not reach the far corner"
  local inside="$((SCREEN_W - 20)) $((SCREEN_H / 3))"
  wait_until 20 pixel_is $inside "$1" || fail "the page never showed the selection undimmed: $(pixel $inside) at $inside"
  xdotool mouseup 1
}
# Enter on the overlay's drawn recording panel, once: the recorder toolbar shows. A key pressed while the
# page is still rendering may go before its handler, so the caller tries again (wait_until).
enter_records() {
  xdotool key Return
  wait_until 5 visible_named '^Morvane Recording Controls$'
}
# The tray item labelled $1 ("Record Video", "Record GIF") on a screen painted "r g b" ($2): the overlay, a
# drag over the whole monitor, and Enter until the overlay goes (before the panel has its options, Enter
# is not yet the panel's).
record_whole_screen() {
  click_item "$1"
  wait_until 20 visible_named '^Morvane Capture$' || fail "$1 did not open the capture overlay"
  wait_until 60 flat_toolbar_drawn "$2" || fail "the overlay never drew its toolbar"
  drag_whole_screen "$2"
  enter_leaves_overlay() {
    xdotool key Return
    wait_until 5 hidden_named '^Morvane Capture$'
  }
  wait_until 60 enter_leaves_overlay || fail "Enter did not start the $1 recording"
}
# Drags the 321x201 selection from 200,150 to 521,351 ($1 names the step in a failure).
drag_small_region() {
  xdotool mousemove 200 150
  wait_until 10 pointer_at 200 150 || fail "$1: the pointer did not move"
  xdotool mousedown 1 mousemove 300 220 mousemove 400 300 mousemove 521 351
  wait_until 10 pointer_at 521 351 || fail "$1: the drag did not reach 521,351"
  xdotool mouseup 1
}

# A video recording with system audio has a second of it in its temporary track: the system track's
# AAC frames so far (1,024 samples at 48 kHz each; a silent one is a few bytes, so its size says little).
system_track_frames() {
  local f
  f=$(find "$TMPDIR" -name 'morvane-rec-*-system.aac' 2>/dev/null | head -n 1)
  [ -n "$f" ] && ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$f" 2>/dev/null
}
recorded_a_second() { [ "$(system_track_frames)" -ge 47 ] 2>/dev/null; }
