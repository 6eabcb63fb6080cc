#!/usr/bin/env bash
# The real binary on a desktop whose settings daemon is Debian's xfsettingsd, which owns CLIPBOARD_MANAGER
# and grabs Print, Shift+Print and Alt+Print: start-up names the three shortcuts it holds in one
# notification; a capture copied to the clipboard is still pasted, pixel for pixel, once the app has ended
# by the tray's Quit and by SIGTERM; started with a Wayland session's variables, the app says once that it
# captures only X11 windows there.
# Usage: desktop_session_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
HELPERS=$(readlink -f "$2")
source "$(dirname "$0")/lib.sh"
e2e_setup desktop "$1"
SHOTS=$T/shots
write_settings "$SHOTS" '"qaoDuration": 1000'
PROBE=$HELPERS/e2e_x_probe
NOTES=$T/notifications
start_notification_server "$HELPERS"
start_tray_watcher "$HELPERS"

# Its defaults come from /etc/xdg; the bus starts its settings store.
xfsettingsd --no-daemon --disable-wm-check >"$T/xfsettingsd.log" 2>&1 &
PIDS+=("$!")
desktop_ready() { "$PROBE" owner CLIPBOARD_MANAGER && "$PROBE" held Print 0 && "$PROBE" held Print 1 && "$PROBE" held Print 8; }
wait_until 60 desktop_ready || fail "xfsettingsd did not take the clipboard manager and the Print keys"

count_shots() { { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' 2>/dev/null || true; } | wc -l; }
newest_shot() { find "$SHOTS" -maxdepth 1 -name 'Screenshot *.png' -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-; }
pixels_of() { convert "$1" -depth 8 rgba:- 2>/dev/null | md5sum; }
# Whoever owns the clipboard now serves an image whose pixels are those of the file $1.
clipboard_holds() {
  xclip -selection clipboard -t image/png -o >"$T/clip.png" 2>/dev/null && [ -s "$T/clip.png" ] &&
    [ "$(pixels_of "$T/clip.png")" = "$(pixels_of "$1")" ]
}
# A full-screen capture by the shortcut xfsettingsd leaves free; sets SHOT to its file.
capture_to_clipboard() {
  local before
  before=$(count_shots)
  xdotool key ctrl+Print
  wait_until 30 eval '[ "$(count_shots)" -gt '"$before"' ]' || fail "Ctrl+PrintScreen saved no capture"
  SHOT=$(newest_shot)
  wait_until 20 clipboard_holds "$SHOT" || fail "the app does not serve the capture on the clipboard"
}

# ---- start-up: one notification names the shortcuts another program holds
start_app --hidden
wait_app_ready
wait_until 30 grep -q '^Some shortcuts do not work' "$NOTES" || fail "no notification of the held shortcuts: $(cat "$NOTES")"
for held in "PrintScreen (Capture Area)" "Shift+PrintScreen (Capture Window)" "Alt+PrintScreen (OCR Text)"; do
  grep -qF "$held: another program holds it." "$NOTES" || fail "the notification does not name $held: $(cat "$NOTES")"
done
grep -q "Ctrl+PrintScreen" "$NOTES" && fail "the notification names a shortcut that registered: $(cat "$NOTES")"
[ "$(grep -c 'do not work' "$NOTES")" -eq 1 ] || fail "more than one notification: $(cat "$NOTES")"
pass "one notification names the three shortcuts xfsettingsd holds"

# ---- the tray's Quit: the clipboard manager keeps the capture
paint_noise 11
capture_to_clipboard
wait_until 30 test -s "$T/items" || fail "the tray item did not register with the watcher"
ITEM=$(head -n 1 "$T/items")
layout=$(gdbus call --session --dest "$ITEM" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
quit_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Quit'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(')
[ -n "$quit_id" ] || fail "no Quit item in the menu: $layout"
gdbus call --session --dest "$ITEM" --object-path /MenuBar --method com.canonical.dbusmenu.Event "$quit_id" clicked '<0>' 0 \
  >/dev/null 2>&1 || true  # the process may end before it answers
rc=0
wait "$APP" || rc=$?
[ "$rc" -eq 0 ] || fail "Quit ended the process with exit code $rc"
APP=""
clipboard_holds "$SHOT" || fail "after Quit the clipboard holds no copy of $SHOT ($(ls -l "$T/clip.png" 2>&1))"
pass "after Quit the clipboard manager serves the capture pixel for pixel"

# ---- SIGTERM: the same, with another picture
: >"$T/items"
start_app --hidden
wait_app_started
wait_until 30 test -s "$T/items" || fail "the second start did not register its tray item"
paint_noise 12
capture_to_clipboard
stop_app
clipboard_holds "$SHOT" || fail "after SIGTERM the clipboard holds no copy of $SHOT ($(ls -l "$T/clip.png" 2>&1))"
pass "after SIGTERM the clipboard manager serves the capture pixel for pixel"

# ---- a full disk under the captures folder: the hotkey's failure reaches the user
# A tmpfs of the test's own, which needs root (CI runs as root).
DISK=$T/disk
mkdir -p "$DISK"
if mount -t tmpfs -o size=256k,mode=0700 tmpfs "$DISK" 2>/dev/null; then
  trap 'umount -l "$DISK" 2>/dev/null || true; e2e_cleanup' EXIT
  mkdir "$DISK/shots"
  head -c 1M /dev/zero >"$DISK/filler" 2>/dev/null || true
  write_settings "$DISK/shots"
  : >"$NOTES"
  start_app --hidden
  wait_app_started
  wait_until 30 grep -q '^Some shortcuts do not work' "$NOTES" || fail "start-up did not finish: $(cat "$NOTES")"
  xdotool key ctrl+Print
  wait_until 30 grep -q '^Capture failed' "$NOTES" || fail "the failed capture was not notified: $(cat "$NOTES"); $(tail -n 5 "$T/app.log")"
  grep -qF "Fullscreen capture failed: write failed: No space left on device" "$NOTES" ||
    fail "the notification does not give the cause: $(cat "$NOTES")"
  [ -z "$(find "$DISK" -name 'Screenshot *')" ] || fail "a capture file was left on the full disk: $(ls -R "$DISK")"
  stop_app
  umount -l "$DISK"
  pass "a hotkey capture onto a full disk is notified with its cause"
else
  echo "skip: a full disk needs a tmpfs of the test's own (not root here)"
fi
write_settings "$SHOTS"

# ---- a Wayland session's variables: said once at start
: >"$NOTES"
WAYLAND_DISPLAY=wayland-e2e XDG_SESSION_TYPE=wayland start_app --hidden
wait_app_started
wait_until 30 grep -q '^Only X11 windows can be captured' "$NOTES" || fail "no Wayland notice: $(cat "$NOTES")"
grep -q 'Log in to an X11 session' "$NOTES" || fail "the notice does not say an X11 session is needed: $(cat "$NOTES")"
wait_until 30 grep -q '^Some shortcuts do not work' "$NOTES" || fail "start-up did not finish: $(cat "$NOTES")"
[ "$(grep -c '^Only X11 windows' "$NOTES")" -eq 1 ] || fail "the Wayland notice came more than once: $(cat "$NOTES")"
stop_app
pass "a Wayland session is said once, at start"
