# Sourced by the test scripts: a private X server, window manager, session bus and sound server.
# shellcheck shell=bash

start_test_env() {
  TEST_ENV_DIR=$(mktemp -d /tmp/morvane-testenv-XXXXXX)
  export TEST_ENV_DIR
  trap stop_test_env EXIT

  if [ -z "${DISPLAY:-}" ] || [ -n "${CI:-}" ]; then
    local n=$(( 90 + RANDOM % 400 ))
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$(( n + 1 )); done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$TEST_ENV_DIR/xvfb.log" 2>&1 &
    echo $! >"$TEST_ENV_DIR/xvfb.pid"
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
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
      echo $! >"$TEST_ENV_DIR/openbox.pid"
    fi
  fi

  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -n "${CI:-}" ]; then
    eval "$(dbus-launch --sh-syntax)"
    echo "$DBUS_SESSION_BUS_PID" >"$TEST_ENV_DIR/dbus.pid"
  fi

  export XDG_RUNTIME_DIR="$TEST_ENV_DIR/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  if command -v pulseaudio >/dev/null; then
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
      --load="module-null-sink sink_name=morvane_null" \
      --load="module-native-protocol-unix" >"$TEST_ENV_DIR/pulse.log" 2>&1 &
    echo $! >"$TEST_ENV_DIR/pulse.pid"
    for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
    pactl set-default-sink morvane_null >/dev/null 2>&1 || true
  fi
}

stop_test_env() {
  for f in "$TEST_ENV_DIR"/*.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
  done
  rm -rf "$TEST_ENV_DIR"
}
