#!/usr/bin/env bash
# The data folder and the history file across starts of the real binary: the first start creates the data
# folder for this user alone; a history file that is no database is kept aside as morvane.db.corrupt, the
# app starts with a fresh history, logs the new name and sends one desktop notification; the next start
# has nothing to say. A data folder left open to others is tightened.
# Usage: history_file_test.sh <path of the morvane binary> <folder of the e2e helper programs>
set -euo pipefail
HELPERS=$(readlink -f "$2")
# A session bus of its own: the test's notification server is the only one.
source "$(dirname "$0")/lib.sh"
e2e_setup history_file "$1"

mode_of() { stat -c %a "$1"; }
# The start-up task ends by starting the maintenance thread, which logs its prune: the history is open
# and SIGTERM is handled by then.
started_up() { grep -qF "[db] retention prune ran" "$T/app.log"; }
start_and_stop() {
  : >"$T/app.log"
  start_app --hidden
  wait_app_started
  wait_until 60 started_up || fail "the start-up task did not finish"
  stop_app
}

# ---- first start: no data folder yet
rmdir "$DATA"
start_and_stop
[ "$(mode_of "$DATA")" = 700 ] || fail "the new data folder is $(mode_of "$DATA"): $(ls -la "$DATA")"
pass "the first start creates the data folder 0700"

# ---- a history file that is no database, in a folder others can read
chmod 755 "$DATA"
head -c 4096 /dev/urandom >"$T/junk"
cp "$T/junk" "$DATA/morvane.db"
"$HELPERS/e2e_notifications" "$T/notifications" >"$T/notifier.log" 2>&1 &
PIDS+=("$!")
wait_until 10 grep -q ready "$T/notifier.log" || fail "the test notification server did not start"
: >"$T/app.log"
start_app --hidden
wait_app_started
wait_until 30 test -s "$T/notifications" || fail "no desktop notification came"
wait_until 60 started_up || fail "the start-up task did not finish"
stop_app
[ "$(mode_of "$DATA")" = 700 ] || fail "the data folder was left $(mode_of "$DATA")"
pass "an existing data folder open to others is tightened to 0700"
cmp -s "$T/junk" "$DATA/morvane.db.corrupt" || fail "the unreadable file was not kept as morvane.db.corrupt: $(ls -la "$DATA")"
rows=$(sqlite3 "$DATA/morvane.db" "SELECT COUNT(*) FROM captures") || fail "the fresh history does not open: $rows"
[ "$rows" = 0 ] || fail "the fresh history holds $rows rows"
grep -qF "[history] create schema: file is not a database; the file was kept as $DATA/morvane.db.corrupt and a new, empty history started" \
  "$T/app.log" || fail "no log line with the new name"
[ "$(wc -l <"$T/notifications")" = 1 ] || fail "notifications: $(cat "$T/notifications")"
grep -q $'^Capture history started anew\t.*morvane.db.corrupt' "$T/notifications" ||
  fail "the notification does not name the kept file: $(cat "$T/notifications")"
pass "an unreadable history file is kept aside, logged and notified, and a fresh history starts"

# ---- the next start uses the fresh file and has nothing to say
start_and_stop
grep -q '\[history\]' "$T/app.log" && fail "the next start logged: $(cat "$T/app.log")"
[ "$(wc -l <"$T/notifications")" = 1 ] || fail "a second notification: $(cat "$T/notifications")"
[ ! -e "$DATA/morvane.db.corrupt.2" ] || fail "the fresh history was set aside too"
cmp -s "$T/junk" "$DATA/morvane.db.corrupt" || fail "the kept file changed"
pass "the next start keeps the fresh history and tells nothing more"
