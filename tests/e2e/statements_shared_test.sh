#!/usr/bin/env bash
# The monthly statements as a practice runs them, with the real programs.
#
# A folder shared by two Unix users in one group, set up as the installer's guide says
# (install -d -g GROUP -m 2770, umask 007): the office's login prints the
# month's statements through a |command printer; the other clerk's login
# runs the same date again and bills nobody, takes a walkout, and the next
# day's run with --not-billed-since passes over everyone just billed.
# STATMENT.DAT and the kept copies stay the group's, usable by both, and
# each account is printed once.
#
# A practice server with the logins of the installer's guide: the owner's, a front
# desk's and the office's (the posting role's). The front desk looks up a
# balance at the menu, makes the aging report and previews the statements,
# and its run that would print or make a PDF is refused before anything
# comes out; the office's prints them; the owner's rerun bills nobody.
# Needs root to make the users.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
require_root "making two Unix users and their group"
src=$(cd "$1" && pwd)
work=$(mktemp -d)
tag="$$"
grp="orvsg$tag"
ua="orvsa$tag"
ub="orvsb$tag"
use_test_server
schema="e2e_stmt_$tag"
desk="stdesk_$tag"
posting="stpost_$tag"
clerk="stclerk_$tag"
office="stoffice_$tag"
sql() { psql -X -q -v ON_ERROR_STOP=1 -h "$server" -U orvtest -d orvantic -c "$1" >/dev/null; }
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    psql -X -q -h "$server" -U orvtest -d orvantic \
        -c "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true
    for role in "$clerk" "$office" "$desk" "$posting"; do
        psql -X -q -h "$server" -U orvtest -d orvantic \
            -c "DROP OWNED BY $role; DROP ROLE IF EXISTS $role" >/dev/null 2>&1 || true
    done
    remove_clerks "$grp" "$ua" "$ub"
    stop_own_server
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

two_clerks_and_programs "$grp" "$ua" "$ub" "$src"
p="$work/practice"
install -d -g "$grp" -m 2770 "$p"
# Where the printer command puts what it is sent: the group's too.
out="$work/out"
install -d -g "$grp" -m 2770 "$out"

day="2026-03-16"
fixed() { echo "LD_PRELOAD=$libfaketime FAKETIME='@$day 10:00:00' FAKETIME_DONT_FAKE_MONOTONIC=1"; }
# A command as a clerk, in the practice folder, with the clerks' umask, on
# the test's day.
as() {
    local user=$1
    shift
    runuser -u "$user" -- env HOME="$work" PATH="$work/bin:/usr/bin:/bin" TERM=xterm \
        ASAN_OPTIONS=verify_asan_link_order=0 sh -c "umask 007; cd '$p' && $(fixed) $*"
}
printer="ORVANTIC_LPT1='|cat >>$out/printed.txt'"
statements_printed() { grep -c "S T A T E M E N T" "$out/printed.txt" 2>/dev/null || true; }
# What a run's summary says: how many made, how many skipped for a reason.
made_of() { sed -nE 's/.*STATEMENTS OF .*: ([0-9]+) MADE.*/\1/p' "$1"; }
skipped_of() { sed -nE "s/.*SKIPPED ([0-9]+): $2.*/\1/p" "$1"; }
balance_of() { sed -nE "s/^$1,\"[^\"]*\",[^,]*,[^,]*,[^,]*,[^,]*,([^,]*),.*/\1/p"; }

as "$ua" "orvfile demo . >/dev/null"

# The office bills the month.
as "$ua" "$printer orvfile statements --date 03/16/26 --print" >/dev/null 2>"$work/a.err" ||
    fail "the office's run: $(cat "$work/a.err")"
made=$(made_of "$work/a.err")
[ "${made:-0}" -gt 0 ] || fail "the office's run made nothing: $(cat "$work/a.err")"
[ "$(statements_printed)" = "$made" ] || fail "$made made, $(statements_printed) printed"
dupes=$(grep -o "CHART NUMBER  *[0-9]*" "$out/printed.txt" | sort | uniq -d)
[ -z "$dupes" ] || fail "printed twice: $dupes"
[ "$(stat -c %G:%A "$p/STATMENT.DAT")" = "$grp:-rw-rw----" ] ||
    fail "STATMENT.DAT is $(stat -c %G:%A "$p/STATMENT.DAT")"

# The other clerk runs the same date again: everyone is billed already.
as "$ub" "$printer orvfile statements --date 03/16/26 --print" >/dev/null 2>"$work/b.err" ||
    fail "the second clerk's run: $(cat "$work/b.err")"
[ "$(made_of "$work/b.err")" = 0 ] || fail "the second run billed again: $(cat "$work/b.err")"
[ "$(skipped_of "$work/b.err" "ALREADY BILLED ON THIS DATE")" = "$made" ] ||
    fail "the second run did not pass over the $made billed: $(cat "$work/b.err")"
[ "$(statements_printed)" = "$made" ] || fail "the second run printed"

# The statement is a kept copy like every document: the other clerk
# reprints it.
as "$ub" "ORVANTIC_LPT1='|cat >$out/reprint.txt' orvfile reprint --chart 123 >/dev/null" ||
    fail "the other clerk cannot reprint the office's statement"
grep -q "S T A T E M E N T" "$out/reprint.txt" || fail "the reprint is not the statement"

# A walkout by that clerk: the balance counts it before it is posted.
before=$(as "$ua" "orvfile aging --csv" 2>/dev/null | balance_of 000123)
sock="orv-e2e-st-$tag"
tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 \
    "runuser -u $ub -- env HOME=$work PATH=$work/bin:/usr/bin:/bin TERM=xterm \
     ASAN_OPTIONS=verify_asan_link_order=0 sh -c \"umask 007; cd $p && $(fixed) KLV03016\"; \
     echo EXITED \$?; read -r _"
one_charge_walkout 123 01110
fee=$(as "$ub" "orvfile dump PROCEDUR.DAT" | sed -nE 's/^01110.{48}([0-9]{6}).*/\1/p')
after=$(as "$ub" "orvfile aging --csv" 2>/dev/null | balance_of 000123)
[ "$(tr -d . <<<"$after")" = "$((10#$(tr -d . <<<"$before") + 10#$fee))" ] ||
    fail "the balance went from $before to $after, not by the walkout's $fee cents"

# The next day, --not-billed-since passes over everyone billed yesterday.
day="2026-03-17"
as "$ub" "$printer orvfile statements --date 03/17/26 --not-billed-since 30 --print" \
    >/dev/null 2>"$work/c.err" || fail "the next day's run: $(cat "$work/c.err")"
[ "$(made_of "$work/c.err")" = 0 ] || fail "the next day's run billed: $(cat "$work/c.err")"
[ "$(skipped_of "$work/c.err" "BILLED RECENTLY")" = "$made" ] ||
    fail "the next day's run did not pass over the $made billed: $(cat "$work/c.err")"
[ "$(statements_printed)" = "$made" ] || fail "the next day's run printed"

# Every file of the practice the group's and writable by both; the kept
# copies readable by both and no one else; the work file gone.
for f in "$p"/*; do
    [ "$(stat -c %G "$f")" = "$grp" ] || fail "$f is in group $(stat -c %G "$f")"
    for u in "$ua" "$ub"; do
        runuser -u "$u" -- test -w "$f" || fail "$f is not writable by $u ($(stat -c %A "$f"))"
    done
done
if compgen -G "$p/STATMENT.TMP*" >/dev/null; then fail "a work file was left: $(ls "$p")"; fi
n=$(ls "$p"/PRINTED/*-STATEMENTS-*.PRN | wc -l)
[ "$n" = "$made" ] || fail "$n of the $made statements were kept"
for f in "$p"/PRINTED/*-STATEMENTS-*.PRN; do
    [ "$(stat -c %G "$f")" = "$grp" ] || fail "$f is in group $(stat -c %G "$f")"
    [ "$(stat -c %A "$f" | cut -c8-10)" = "---" ] || fail "$f is open to others"
    runuser -u "$ub" -- test -r "$f" || fail "$f is not readable by $ub"
done

# A practice server: its owner, a front desk's login and the office's.
setting() { echo "host=$server dbname=orvantic user=$1 options='-csearch_path=$schema'"; }
owner=$(setting orvtest)
day="2026-03-16"
on() {
    local login=$1
    shift
    install -d "$work/ws-$login"
    (cd "$work/ws-$login" && env ORVANTIC_DATABASE="$(setting "$login")" \
        ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD="$libfaketime" \
        FAKETIME="@$day 10:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        ORVANTIC_LPT1="|cat >>$work/ws-$login/printed.txt" "$@")
}
env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD="$libfaketime" FAKETIME="@$day 10:00:00" \
    FAKETIME_DONT_FAKE_MONOTONIC=1 "$work/bin/orvfile" demo "$work/folder" >/dev/null
ORVANTIC_DATABASE="$owner" "$work/bin/orvfile" copy-practice "$work/folder" "$owner" >/dev/null
ORVANTIC_DATABASE="$owner" "$work/bin/orvfile" roles "$desk" "$posting" >/dev/null
sql "CREATE ROLE $clerk LOGIN IN ROLE $desk"
sql "CREATE ROLE $office LOGIN IN ROLE $posting"

# The front desk: the aging report and a preview, but no run that records.
on "$clerk" "$work/bin/orvfile" aging >/dev/null 2>"$work/d.err" ||
    fail "the front desk's aging report: $(cat "$work/d.err")"
grep -q "AGREE TO THE CENT" "$work/d.err" || fail "the front desk's control check: $(cat "$work/d.err")"
on "$clerk" "$work/bin/orvfile" statements --date 03/16/26 >/dev/null 2>"$work/d.err" ||
    fail "the front desk's preview: $(cat "$work/d.err")"
made_db=$(made_of "$work/d.err")
[ "${made_db:-0}" -gt 0 ] || fail "the preview made nothing: $(cat "$work/d.err")"
for run in "--print" "--pdf $work/ws-$clerk/march.pdf"; do
    # shellcheck disable=SC2086
    if on "$clerk" "$work/bin/orvfile" statements --date 03/16/26 $run >/dev/null 2>"$work/d.err"; then
        fail "the front desk's run $run succeeded"
    fi
    grep -q "permission denied.*the statements are recorded under the office's login" "$work/d.err" ||
        fail "the refusal of $run did not say why: $(cat "$work/d.err")"
done
[ ! -e "$work/ws-$clerk/printed.txt" ] || fail "the front desk's refused run printed"
[ ! -e "$work/ws-$clerk/march.pdf" ] || fail "the front desk's refused run made a PDF"
[ -z "$(ORVANTIC_DATABASE="$owner" "$work/bin/orvfile" dump STATMENT.DAT)" ] ||
    fail "the front desk's refused run recorded statements"

# At the desk, the balance of MARY (000124) is JOHN's account, on the
# front desk's login.
tmux -L "$sock" kill-server 2>/dev/null || true
sock="orv-e2e-st-db-$tag"
tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 -c "$work/ws-$clerk" \
    "env ORVANTIC_DATABASE=\"$(setting "$clerk")\" PATH=$work/bin:/usr/bin:/bin TERM=screen \
     LANG=C ASAN_OPTIONS=verify_asan_link_order=0 $(fixed) KLV03000; echo EXITED \$?; read -r _"
wait_for "MONTHLY STATEMENTS"
keys 4 Enter
wait_for "LOCATE BY CHART NUMBER"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 124 Enter
wait_for "ACCOUNT HOLDER: JOHN Q SMITH"
wait_for "INCLUDES THE WALKOUTS NOT POSTED YET"
keys Enter
wait_for "LOCATE BY CHART NUMBER"
keys Escape
wait_for "MONTHLY STATEMENTS"
keys Escape
wait_for "EXITED 0"

# The office bills the month; the owner's rerun bills nobody.
on "$office" "$work/bin/orvfile" statements --date 03/16/26 --print >/dev/null 2>"$work/e.err" ||
    fail "the office's run on the server: $(cat "$work/e.err")"
[ "$(made_of "$work/e.err")" = "$made_db" ] || fail "the office made not the $made_db previewed"
[ "$(grep -c "S T A T E M E N T" "$work/ws-$office/printed.txt")" = "$made_db" ] ||
    fail "the office's printer did not get the $made_db statements"
on orvtest "$work/bin/orvfile" statements --date 03/16/26 --print >/dev/null 2>"$work/f.err" ||
    fail "the owner's rerun: $(cat "$work/f.err")"
[ "$(made_of "$work/f.err")" = 0 ] || fail "the owner's rerun billed again"
[ "$(skipped_of "$work/f.err" "ALREADY BILLED ON THIS DATE")" = "$made_db" ] ||
    fail "the owner's rerun: $(cat "$work/f.err")"
on "$office" "$work/bin/orvfile" aging >/dev/null 2>"$work/e.err" ||
    fail "the office's aging report: $(cat "$work/e.err")"
echo "$made statements on the folder and $made_db on the server, each billed once"
echo "1 passed, 0 failed"
