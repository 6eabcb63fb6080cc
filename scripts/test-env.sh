# Sourced by the test scripts: a private X server, window manager, session bus and sound server.
# TEST_ENV_SCREEN sets the X screen (default 1920x1080x24); TEST_ENV_XVFB_ARGS adds options of Xvfb
# (a benchmark reads the framebuffer through -fbdir). TEST_ENV_XORG set: Xorg with the dummy driver instead,
# whose monitors RandR can add, remove and resize. TEST_ENV_WM=xfwm4 (TEST_ENV_COMPOSITOR=on|off) or metacity: that
# window manager instead of openbox, with xfce4-panel at the top of the screen (a strut of TEST_ENV_PANEL_SIZE + 1
# px, 31 by default, and a tray that shows StatusNotifierItems).
# shellcheck shell=bash

# Hundredths of a second on the monotonic clock (time since boot), into the variable named $1: waits are
# measured by it, so a slow check or a change of the wall clock neither stretches nor cuts them.
monotonic_cs() {
  local up
  read -r up _ </proc/uptime
  printf -v "$1" '%d' $((${up%.*} * 100 + 10#${up#*.}))
}

# Runs a command until it succeeds, for up to $1 seconds by the clock (a loaded machine starts servers
# slowly), its output dropped. The last try may begin just before the deadline and still count.
test_env_wait() {
  local seconds=$1 start now
  shift
  monotonic_cs start
  while true; do
    "$@" >/dev/null 2>&1 && return 0
    monotonic_cs now
    ((now - start < seconds * 100)) || return 1
    sleep 0.05
  done
}
test_env_up_or_gone() { ! kill -0 "$2" 2>/dev/null || xdpyinfo -display "$1" >/dev/null 2>&1; }
test_env_wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
test_env_wm_up_or_gone() { ! kill -0 "$1" 2>/dev/null || test_env_wm_running; }

# openbox, when installed, as the test's window manager.
start_test_env_openbox() {
  if command -v openbox >/dev/null; then
    # The stock configuration binds Print and Alt+Print to a screenshot program; the app's shortcuts
    # under test need those keys, so run openbox with a copy that leaves them out.
    local rc=()
    if [ -f /etc/xdg/openbox/rc.xml ]; then
      awk '/<keybind key="[^"]*Print">/ { skip = 1 } !skip { print } skip && /<\/keybind>/ { skip = 0 }' \
        /etc/xdg/openbox/rc.xml >"$TEST_ENV_DIR/openbox-rc.xml"
      rc=(--config-file "$TEST_ENV_DIR/openbox-rc.xml")
    fi
    openbox "${rc[@]}" >"$TEST_ENV_DIR/openbox.log" 2>&1 &
    local pid=$!
    echo "$pid" >"$TEST_ENV_DIR/openbox.pid"
    # Windows mapped before the window manager runs are placed and focused differently.
    test_env_wait 60 test_env_wm_up_or_gone "$pid"
    test_env_wm_running ||
      { echo "test env: openbox did not take the display $DISPLAY: $(cat "$TEST_ENV_DIR/openbox.log")" >&2; return 1; }
  fi
  return 0
}

# Xorg with the dummy driver (root only): RandR outputs DUMMY0..15, of which DUMMY0 starts at
# TEST_ENV_XORG_MODE (1920x1080), without input devices; `xrandr --addmode DUMMY1 1920x1080` and
# `xrandr --output DUMMY1 --mode 1920x1080 --right-of DUMMY0` add a monitor, `--off` removes it.
start_test_env_xorg() {
  cat >"$TEST_ENV_DIR/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 512000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 7680 4320
  EndSubSection
EndSection
CONF
  # Xorg takes a display number of its own from 200 up, out of the low numbers the Xvfb servers of other
  # tests take with -displayfd: an Xorg that is shutting down removes its socket after it has given up its
  # number, so a new server that took the number at once lost its socket to it, and its first clients
  # (the window manager) could not connect.
  local n pid up=
  for n in $(seq $((200 + RANDOM % 50)) 299); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xorg ":$n" -config "$TEST_ENV_DIR/xorg.conf" -noreset -nolisten tcp -novtswitch -sharevts \
      -logfile "$TEST_ENV_DIR/xorg.log" >"$TEST_ENV_DIR/xorg.out" 2>&1 &
    pid=$!
    echo "$pid" >"$TEST_ENV_DIR/xorg.pid"
    # Up, or gone (another server took the number first).
    test_env_wait 60 test_env_up_or_gone ":$n" "$pid"
    if kill -0 "$pid" 2>/dev/null && xdpyinfo -display ":$n" >/dev/null 2>&1; then
      export DISPLAY=":$n"
      up=yes
      break
    fi
    kill "$pid" 2>/dev/null || true
  done
  [ -n "$up" ] ||
    { echo "test env: Xorg did not start: $(tail -n 20 "$TEST_ENV_DIR/xorg.log" "$TEST_ENV_DIR/xorg.out" 2>&1)" >&2; return 1; }
  xrandr --output DUMMY0 --mode "${TEST_ENV_XORG_MODE:-1920x1080}" ||
    { echo "test env: Xorg $DISPLAY has no mode ${TEST_ENV_XORG_MODE:-1920x1080} on DUMMY0" >&2; return 1; }
  test_env_desktop || start_test_env_openbox
}

# Xvfb on the first free display, with openbox.
start_test_env_xvfb() {
  # Xvfb takes the first free display itself and writes its number once it accepts clients. A number
  # picked here could be taken by another test's server between the check and the start; this one's
  # would then fail while its clients reached the other, which vanished when that test ended.
  # shellcheck disable=SC2086
  Xvfb -displayfd 3 -screen 0 "${TEST_ENV_SCREEN:-1920x1080x24}" -nolisten tcp ${TEST_ENV_XVFB_ARGS:-} \
    3>"$TEST_ENV_DIR/display" >"$TEST_ENV_DIR/xvfb.log" 2>&1 &
  echo $! >"$TEST_ENV_DIR/xvfb.pid"
  test_env_wait 60 grep -q '^[0-9][0-9]*$' "$TEST_ENV_DIR/display" ||
    { echo "test env: Xvfb did not start: $(cat "$TEST_ENV_DIR/xvfb.log")" >&2; return 1; }
  local n
  n=$(head -n 1 "$TEST_ENV_DIR/display")
  export DISPLAY=":$n"
  test_env_wait 60 xdpyinfo || { echo "test env: Xvfb :$n did not answer: $(cat "$TEST_ENV_DIR/xvfb.log")" >&2; return 1; }
  test_env_desktop || start_test_env_openbox
}

# The window manager TEST_ENV_WM and xfce4-panel, once the session bus is up: the panel and xfwm4 read their
# settings through xfconfd, started here on a folder of the test's own that holds the panel's channel (one
# panel at the top with a tray; a seeded channel keeps its first-run dialog away).
start_test_env_desktop() {
  local conf=$TEST_ENV_DIR/xdg-config/xfce4/xfconf/xfce-perchannel-xml
  mkdir -p "$conf"
  cat >"$conf/xfce4-panel.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="${TEST_ENV_PANEL_SIZE:-30}"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/><value type="int" value="2"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator"><property name="expand" type="bool" value="true"/></property>
    <property name="plugin-2" type="string" value="systray"><property name="square-icons" type="bool" value="true"/></property>
  </property>
</channel>
XML
  local env=(env XDG_CONFIG_HOME="$TEST_ENV_DIR/xdg-config") wm
  "${env[@]}" /usr/lib/*/xfce4/xfconf/xfconfd >"$TEST_ENV_DIR/xfconfd.log" 2>&1 &
  echo $! >"$TEST_ENV_DIR/xfconfd.pid"
  case $TEST_ENV_WM in
    xfwm4) wm=(xfwm4 "--compositor=${TEST_ENV_COMPOSITOR:-off}") ;;
    metacity) wm=(metacity --sm-disable --no-composite) ;;
    *) echo "test env: no window manager $TEST_ENV_WM" >&2; return 1 ;;
  esac
  "${env[@]}" "${wm[@]}" >"$TEST_ENV_DIR/wm.log" 2>&1 &
  echo $! >"$TEST_ENV_DIR/wm.pid"
  test_env_wait 60 test_env_wm_running ||
    { echo "test env: $TEST_ENV_WM did not take the display: $(cat "$TEST_ENV_DIR/wm.log")" >&2; return 1; }
  "${env[@]}" xfce4-panel >"$TEST_ENV_DIR/panel.log" 2>&1 &
  echo $! >"$TEST_ENV_DIR/panel.pid"
  test_env_wait 60 test_env_strut_at_top ||
    { echo "test env: the panel set no strut: $(cat "$TEST_ENV_DIR/panel.log")" >&2; return 1; }
}
test_env_desktop() { [ "${TEST_ENV_WM:-openbox}" != openbox ]; }
# The window manager's work area starts below the top edge.
test_env_strut_at_top() { xprop -root _NET_WORKAREA 2>/dev/null | grep -qE '= [0-9]+, [1-9][0-9]*,'; }

start_test_env() {
  TEST_ENV_DIR=$(mktemp -d /tmp/morvane-testenv-XXXXXX)
  export TEST_ENV_DIR
  trap stop_test_env EXIT

  if [ -n "${TEST_ENV_XORG:-}" ]; then
    start_test_env_xorg || return 1
  elif [ -z "${DISPLAY:-}" ] || [ -n "${CI:-}" ]; then
    # A server that answered once was seen lost to its window manager's first connection on a loaded
    # machine (rarely, cause unknown): what was seen is printed and a new server started.
    local attempt up=
    for attempt in 1 2 3; do
      if start_test_env_xvfb; then up=yes; break; fi
      # No DISPLAY yet when the server never gave its number (two servers started at the same moment).
      local shown=${DISPLAY:-}
      echo "test env: attempt $attempt: Xvfb ${shown:-(no display)} $(kill -0 "$(cat "$TEST_ENV_DIR/xvfb.pid")" 2>/dev/null && echo running || echo gone)," \
        "its socket $([ -n "$shown" ] && ls -l "/tmp/.X11-unix/X${shown#:}" 2>&1)" >&2
      kill "$(cat "$TEST_ENV_DIR/xvfb.pid")" "$(cat "$TEST_ENV_DIR/openbox.pid" 2>/dev/null)" 2>/dev/null || true
    done
    [ -n "$up" ] || return 1
  fi

  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -n "${CI:-}" ]; then
    eval "$(dbus-launch --sh-syntax)"
    echo "$DBUS_SESSION_BUS_PID" >"$TEST_ENV_DIR/dbus.pid"
  fi
  if test_env_desktop && [ -z "${TEST_ENV_XORG:-}" ]; then
    # The same loss of a fresh server, seen by the desktop's window manager: a new server and desktop.
    local tries
    for tries in 1 2 3; do
      start_test_env_desktop && break
      [ "$tries" -lt 3 ] || return 1
      echo "test env: attempt $tries: the desktop did not start on $DISPLAY; a new server" >&2
      local f
      for f in xvfb wm xfconfd panel; do kill "$(cat "$TEST_ENV_DIR/$f.pid" 2>/dev/null)" 2>/dev/null || true; done
      start_test_env_xvfb || return 1
    done
  elif test_env_desktop; then
    start_test_env_desktop || return 1
  fi

  export XDG_RUNTIME_DIR="$TEST_ENV_DIR/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  if command -v pulseaudio >/dev/null; then
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
      --load="module-null-sink sink_name=morvane_null" \
      --load="module-native-protocol-unix" >"$TEST_ENV_DIR/pulse.log" 2>&1 &
    echo $! >"$TEST_ENV_DIR/pulse.pid"
    test_env_wait 60 pactl info || { echo "test env: the sound server did not start: $(cat "$TEST_ENV_DIR/pulse.log")" >&2; return 1; }
    pactl set-default-sink morvane_null >/dev/null 2>&1 || true
  fi
}

stop_test_env() {
  local f pids=()
  for f in "$TEST_ENV_DIR"/*.pid; do
    [ -f "$f" ] && pids+=("$(cat "$f")")
  done
  [ "${#pids[@]}" -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  # The servers write into the folder (sockets, the sound server's runtime files) until they have exited.
  test_env_wait 5 test_env_all_gone "${pids[@]}" || true
  rm -rf "$TEST_ENV_DIR" 2>/dev/null || { sleep 0.5; rm -rf "$TEST_ENV_DIR" 2>/dev/null; } || true
}
test_env_all_gone() {
  local p
  for p in "$@"; do kill -0 "$p" 2>/dev/null && return 1; done
  return 0
}
