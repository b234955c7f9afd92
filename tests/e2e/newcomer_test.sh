#!/usr/bin/env bash
# A newcomer's first surprises, at a real terminal (tmux):
# - the main menu started in an empty folder, in a folder missing a file
#   and on an empty schema of a practice server: one line on standard
#   error saying what to do, exit 1, nothing made;
# - on a practice server set up as the installer's guide says (an owner
#   that is no administrator, roles the administrator made), a login in
#   the front-desk role choosing the posting run from the menu: the
#   report stays on the screen with its reason below it, naming the role
#   the login is in and the one posting needs; the queue and history are
#   as they were, and the run's exit status is not 0;
# - the README's first walkout, key by key, in the demo practice.
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
use_test_server
tag="$$"
schema="e2e_new_$tag"
desk="desk_new_$tag"
posting="posting_new_$tag"
clerk="clerk_new_$tag"
owner_login="owner_new_$tag"
practice_db="practice_new_$tag"
practice_setting() { echo "host=$server dbname=$practice_db user=$1 options='-csearch_path=$schema'"; }
setting() { echo "host=$server dbname=orvantic user=$1 options='-csearch_path=$2'"; }
sql() { psql -X -q -v ON_ERROR_STOP=1 -h "$server" -U orvtest -d orvantic -c "$1" >/dev/null; }
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    for s in "$schema" "${schema}_empty"; do
        psql -X -q -h "$server" -U orvtest -d orvantic -c "DROP SCHEMA IF EXISTS $s CASCADE" \
            >/dev/null 2>&1 || true
    done
    psql -X -q -h "$server" -U orvtest -d orvantic -c "DROP DATABASE IF EXISTS $practice_db" \
        >/dev/null 2>&1 || true
    for role in "$clerk" "$desk" "$posting" "$owner_login"; do
        psql -X -q -h "$server" -U orvtest -d orvantic \
            -c "DROP OWNED BY $role; DROP ROLE IF EXISTS $role" >/dev/null 2>&1 || true
    done
    stop_own_server
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# Starts the menu in a folder, with words for env before it.
start_menu() {
    local dir=$1
    shift
    run_in_own_pane 80 24 "$dir" KLV03000 "$@" TERM=xterm-256color LANG=C.UTF-8
}
# The one-line answer: exit 1, one line holding the words, nothing made.
expect_answer() {
    local dir=$1 says=$2
    wait_for_rc
    [ "$(cat "$work/rc")" = 1 ] || fail "the menu exited $(cat "$work/rc"), not 1"
    [ "$(wc -l <"$work/err")" = 1 ] || { cat "$work/err"; fail "the answer is not one line"; }
    grep -qF "KLV03000: $says" "$work/err" || fail "the menu said: $(cat "$work/err"); wanted: $says"
}

mkdir "$work/empty"
start_menu "$work/empty"
expect_answer "$work/empty" "no practice in $work/empty: cd to the practice's folder, make a demo one with orvfile demo DIR, or set ORVANTIC_DATABASE for one on a server (man orvantic)"
[ -z "$(ls -A "$work/empty")" ] || fail "the menu made files in an empty folder: $(ls -A "$work/empty")"

"$bin/orvfile" demo "$work/folder" >/dev/null
cp -r "$work/folder" "$work/broken" && rm "$work/broken/PROCEDUR.DAT"
start_menu "$work/broken"
expect_answer "$work/broken" "the practice in $work/broken lacks PROCEDUR.DAT: run orvfile check"

sql "CREATE SCHEMA ${schema}_empty"
mkdir "$work/ws"
start_menu "$work/ws" ORVANTIC_DATABASE="$(setting orvtest "${schema}_empty")"
expect_answer "$work/ws" "no practice in database host=$server:5432 dbname=orvantic schema=${schema}_empty: copy one in with orvfile copy-practice"

# The practice server as the installer's guide sets it up, with a
# walkout waiting in the queue: the practice's owner is no administrator;
# the administrator makes the schema and the two roles, the owner copies
# the practice in and grants the roles their work.
sql "CREATE ROLE $owner_login LOGIN"
sql "CREATE DATABASE $practice_db OWNER $owner_login"
psql -X -q -v ON_ERROR_STOP=1 -h "$server" -U orvtest -d "$practice_db" \
    -c "CREATE SCHEMA $schema AUTHORIZATION $owner_login" -c "CREATE ROLE $desk NOLOGIN" \
    -c "CREATE ROLE $posting NOLOGIN" >/dev/null
owner=$(practice_setting "$owner_login")
today=$(date +%y%m%d)
printf '%s' "000123${today}10001230011000004500 " >>"$work/folder/ARTRANS.DAT"
ORVANTIC_DATABASE="$owner" "$bin/orvfile" copy-practice "$work/folder" "$owner" >/dev/null
ORVANTIC_DATABASE="$owner" "$bin/orvfile" check >/dev/null || fail "the copied practice is not sound"
ORVANTIC_DATABASE="$owner" "$bin/orvfile" roles "$desk" "$posting" >/dev/null ||
    fail "the practice's owner could not grant the roles the administrator made"
sql "CREATE ROLE $clerk LOGIN IN ROLE $desk"
queue_before=$(ORVANTIC_DATABASE="$owner" "$bin/orvfile" dump ARTRANS.DAT)
history_before=$(ORVANTIC_DATABASE="$owner" "$bin/orvfile" dump "HISTRY${today:0:2}.DAT" 2>/dev/null || true)

start_menu "$work/ws" ORVANTIC_DATABASE="$(practice_setting "$clerk")"
wait_for "MAIN  MENU"
keys 3 Enter
wait_for "EXITED"
shown=$(screen)
[ "$(sed -n 10p <<<"$shown")" = "SORT FAILED, SORT STATUS = 37" ] || fail "the report is not on line 10"
reason=$(sed -n '11,14p' <<<"$shown" | tr '\n' ' ')
[[ "$reason" == "this login ($clerk) may not post: it is in the front-desk role $desk; it needs the"*"posting role $posting"* ]] ||
    fail "line 11 does not give the reason: $reason"
[ "$(cat "$work/rc")" != 0 ] || fail "the refused posting run exited 0"
# Standard error, a log here, has the report and its reason too.
grep -qF "may not post: it is in the front-desk role $desk" "$work/err" ||
    fail "standard error lacks the reason: $(cat "$work/err")"
[ "$(ORVANTIC_DATABASE="$owner" "$bin/orvfile" dump ARTRANS.DAT)" = "$queue_before" ] ||
    fail "the queue changed"
[ "$(ORVANTIC_DATABASE="$owner" "$bin/orvfile" dump "HISTRY${today:0:2}.DAT" 2>/dev/null || true)" = "$history_before" ] ||
    fail "the history changed"

# The same login's walkout works: the menu, the program and the queue.
start_menu "$work/ws" ORVANTIC_DATABASE="$(practice_setting "$clerk")"
wait_for "MAIN  MENU"
keys 1 Enter
one_charge_walkout 130 01110
[ "$(ORVANTIC_DATABASE="$owner" "$bin/orvfile" dump ARTRANS.DAT | grep -c "^000130${today}1000130")" = 1 ] ||
    fail "the front desk's walkout was not queued"
# The README's first walkout, key by key, in the demo practice.
"$bin/orvfile" demo "$work/demo" >/dev/null
run_in_own_pane 80 24 "$work/demo" KLV03000 TERM=xterm-256color LANG=C.UTF-8
wait_for "MAIN  MENU"
keys 1 Enter
wait_for "LOCATE BY CHART NUMBER"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 130 Enter
wait_for "NAME: LEE, ANNA K."
keys Tab Tab Tab 01110 Enter
wait_for "PROPHYLAXIS - ADULT               90.00"
keys Tab Tab Tab Tab 20.00 F2
wait_for "PAYMENT - THANK YOU               20.00"
wait_line 20 "         TOTAL TODAYS CHARGES                             70.00"
keys F4
wait_for "LOCATE BY CHART NUMBER"
grep -q "PROPHYLAXIS - ADULT               90.00" "$work/demo/LPT1.PRN" || fail "the statement lacks the charge"
[ "$(stat -c %s "$work/demo/ARTRANS.DAT")" = $((33 * 3)) ] || fail "the two lines are not queued"
keys Escape
wait_for "MAIN  MENU"
keys 3 Enter
for _ in $(seq 1 200); do
    [ "$(stat -c %s "$work/demo/ARTRANS.DAT")" = 33 ] && break
    read -rt 0.05 <> <(:) || true
done
wait_for "MAIN  MENU"
keys 2 Enter
wait_for "LOCATE BY CHART NUMBER"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 130 Enter
wait_for "YEAR TO PROCESS"
keys Tab "${today:0:2}" Enter
wait_for "BILLING NAME LEE, ANNA"
# Today's entries are the year's last: F2 pages on to them.
shown=$(date +%-m/%d/%y)
for _ in $(seq 1 30); do
    tmux -L "$sock" capture-pane -p -t e2e | grep -qF "$shown PAYMENT" && break
    keys F2
    read -rt 0.1 <> <(:) || true
done
wait_for "$shown PROPHYLAXIS - ADULT"
wait_for "$shown PAYMENT"
keys Escape
wait_for "LOCATE BY CHART NUMBER"
keys Escape
wait_for "MAIN  MENU"
keys Escape
wait_for "EXITED 0"
echo "the menu's answers, the refused posting run's report and the README's first walkout as expected"
