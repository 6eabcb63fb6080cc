#!/usr/bin/env bash
# The Debian package as a user's package manager takes it: built with CPack from the install rules,
# installed with apt, its desktop entry and metainfo validated, the installed executable started hidden
# (its tray item registers, its web extension loads, a capture is saved, its autostart entry names the
# installed path), then removed: nothing of it is left outside the user's data.
# It installs into the running system, so it runs only as root with CI set (scripts/test.sh).
# Usage: package_test.sh <build folder>
set -euo pipefail
BUILD=$(readlink -f "${1:-build}")
HELPERS=$BUILD/tests
INSTALLED=/usr/bin/morvane
if [ "$(id -u)" -ne 0 ] || [ -z "${CI:-}" ]; then
  echo "skipped: installs a package into the system (root and CI only)"
  exit 0
fi
dpkg-query -W -f='${Status}' morvane 2>/dev/null | grep -q "install ok installed" &&
  { echo "FAIL: a morvane package is installed already; this test would remove it" >&2; exit 1; }

source "$(dirname "$0")/../e2e/lib.sh"
e2e_setup package "$INSTALLED"
package_cleanup() {
  e2e_cleanup
  dpkg-query -W -f='${Status}' morvane 2>/dev/null | grep -q "installed" && apt-get remove --purge -y -qq morvane >/dev/null 2>&1
  return 0
}
trap package_cleanup EXIT

# ---- build and install
(cd "$BUILD" && cpack -G DEB) >"$T/cpack.log" 2>&1 || fail "cpack failed: $(tail -n 20 "$T/cpack.log")"
DEB=$(find "$BUILD" -maxdepth 1 -name 'morvane_*.deb' -newer "$BUILD/build.ninja" | head -n 1)
[ -n "$DEB" ] || fail "cpack made no morvane_*.deb in $BUILD"
depends=$(dpkg-deb -f "$DEB" Depends)
for dep in ffmpeg libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libpulse0; do
  grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
pass "built $(basename "$DEB"), depending on $depends"

# What the package holds, and which of those paths the system had before (shared folders such as /usr/bin):
# after the removal only those may remain.
dpkg-deb -c "$DEB" | awk '{ print $6 }' | sed 's|^\.||; s|/$||; /^$/d' >"$T/contents"
while IFS= read -r f; do [ -e "$f" ] && echo "$f"; done <"$T/contents" >"$T/before"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$DEB" >"$T/apt.log" 2>&1 ||
  fail "apt-get install failed: $(tail -n 20 "$T/apt.log")"
dpkg -L morvane >"$T/files"
for f in "$INSTALLED" /usr/lib/morvane/web-extensions/libmorvane-frozen-screen.so \
  /usr/share/applications/com.kelto.morvane.desktop /usr/share/metainfo/com.kelto.morvane.metainfo.xml \
  /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/com.kelto.morvane.png; do
  [ -e "$f" ] || fail "not installed: $f"
  grep -qx "$f" "$T/files" || fail "installed but not listed as the package's: $f"
done
desktop-file-validate /usr/share/applications/com.kelto.morvane.desktop >"$T/desktop.log" 2>&1 ||
  fail "desktop-file-validate: $(cat "$T/desktop.log")"
appstreamcli validate --no-net /usr/share/metainfo/com.kelto.morvane.metainfo.xml >"$T/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$T/appstream.log")"
pass "installed with apt: $(wc -l <"$T/files") paths, desktop entry and metainfo valid"

# ---- the installed copy runs
BIN=$INSTALLED
SHOTS=$T/shots
cat >"$DATA/settings.json" <<JSON
{"saveLocation": "$SHOTS", "qaoDuration": 60000}
JSON
"$HELPERS/e2e_sni_watcher" "$T/items" >"$T/watcher.log" 2>&1 &
PIDS+=("$!")
wait_until 10 grep -q ready "$T/watcher.log" || fail "the test watcher did not start"
start_app --hidden
wait_app_ready
wait_until 30 test -s "$T/items" || fail "the installed copy's tray item did not register"
pass "the installed copy starts and its tray item registers"

entry=$XDG_CONFIG_HOME/autostart/com.kelto.morvane.desktop
wait_until 10 test -f "$entry" || fail "no autostart entry at $entry"
grep -qx "Exec=$INSTALLED --hidden" "$entry" || fail "autostart Exec line: $(grep Exec "$entry")"
pass "the autostart entry starts $INSTALLED"

xdotool key ctrl+Print
wait_until 20 bash -c "find '$SHOTS' -maxdepth 1 -name 'Screenshot *.png' 2>/dev/null | grep -q ." ||
  fail "the installed copy saved no capture"
pass "the installed copy saves a full-screen capture"

# -q: a process that ends during the search is an error, which without it fails the whole search.
extension_loaded() { grep -qs /usr/lib/morvane/web-extensions/libmorvane-frozen-screen.so /proc/[0-9]*/maps; }
wait_until 20 extension_loaded || fail "no web process loaded the installed web extension"
pass "a web process of the installed copy loads its web extension"
stop_app

# ---- removal leaves nothing of the package
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq morvane >"$T/remove.log" 2>&1 ||
  fail "apt-get remove failed: $(tail -n 20 "$T/remove.log")"
left=()
while IFS= read -r f; do
  [ -e "$f" ] && ! grep -qxF "$f" "$T/before" && left+=("$f")
done <"$T/contents"
[ "${#left[@]}" -eq 0 ] || fail "left after removal: ${left[*]}"
[ -e /var/lib/dpkg/info/morvane.list ] && fail "the package database still lists morvane"
pass "removed: none of its $(wc -l <"$T/contents") paths is left but the folders the system had before"
