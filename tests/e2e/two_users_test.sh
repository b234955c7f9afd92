#!/usr/bin/env bash
# Two front-desk clerks, two Unix users in one group, sharing a practice
# folder set up as the installer's guide says (install -d -g GROUP -m 2770, umask
# 007). They take turns: walkouts, a posting run, a backup, the first
# posting of a new year, a walkout after the other clerk's posting run.
# Every transaction is queued and posted once, and every file stays
# writable by both. A history file the other clerk made unreadable is
# reported as such, and nothing is lost. Needs root to make the users.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
require_root "making two Unix users and their group"
src=$(cd "$1" && pwd)
results=${2:-}
work=$(mktemp -d)
tag="$$"
grp="orvfd$tag"
ua="orva$tag"
ub="orvb$tag"
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    remove_clerks "$grp" "$ua" "$ub"
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

two_clerks_and_programs "$grp" "$ua" "$ub" "$src"
# The practice folder and a folder for backups, as the installer's guide sets them up.
p="$work/practice"
install -d -g "$grp" -m 2770 "$p"
install -d -g "$grp" -m 2770 "$work/backups"
install -d -m 1777 "$work/logs"

# A command as a clerk, in the practice folder, with the clerks' umask.
# The sanitizer runtime of the test build does not mind faketime's library.
as() {
    local user=$1
    shift
    runuser -u "$user" -- env HOME="$work" PATH="$work/bin:/usr/bin:/bin" TERM=xterm \
        ASAN_OPTIONS=verify_asan_link_order=0 sh -c "umask 007; cd '$p' && $*"
}

# A walkout by a clerk on a given day: chart, procedure; F4 queues it.
walkout() {
    local user=$1 day=$2 chart=$3 procedure=$4
    # A tmux server of each walkout's own.
    tmux -L "$sock" kill-server 2>/dev/null || true
    walkouts=$((${walkouts:-0} + 1))
    sock="orv-e2e-$tag-$walkouts"
    tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 \
        "runuser -u $user -- env HOME=$work PATH=$work/bin:/usr/bin:/bin TERM=xterm \
         ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=$libfaketime \
         FAKETIME='@$day 10:00:00' FAKETIME_DONT_FAKE_MONOTONIC=1 \
         sh -c \"umask 007; cd $p && KLV03016\"; echo EXITED \$?; read -r _"
    one_charge_walkout "$chart" "$procedure"
}

post() {
    as "$1" "KLV03014 </dev/null >>'$work/logs/posting-$1.log' 2>&1"
}

# How many times a transaction (account, date, type 1, patient,
# procedure) is in the year's history and in the queue.
posted_count() {
    local year=$1 key=$2
    as "$ua" "orvfile dump HISTRY$year.DAT" | cut -c1-13,16-26 | grep -c "^$key\$" || true
}
queued_count() {
    as "$ua" "orvfile dump ARTRANS.DAT" | cut -c1-24 | grep -c "^$1\$" || true
}
# The key of a charge as the queue and history hold it.
charge() { echo "$1$2""1$1$3"; }

as "$ua" "orvfile demo . >/dev/null"
# The demo's own history may hold the same charges: count from here on.
declare -A before
for key in "$(charge 000123 260615 01110)" "$(charge 000130 260615 00110)" \
    "$(charge 000150 260616 02140)"; do
    before[$key]=$(posted_count 26 "$key")
done
walkout "$ua" 2026-06-15 123 01110
walkout "$ub" 2026-06-15 130 00110
[ "$(queued_count "$(charge 000123 260615 01110)")" = 1 ] || fail "A's walkout not queued once"
[ "$(queued_count "$(charge 000130 260615 00110)")" = 1 ] || fail "B's walkout not queued once"
post "$ua"
walkout "$ub" 2026-06-16 150 02140
as "$ub" "orvfile backup '$work/backups/b' >/dev/null"
as "$ua" "orvfile check '$work/backups/b' >/dev/null" || fail "A cannot check B's backup"
# A new year: B's posting run makes HISTRY27.DAT.
walkout "$ub" 2027-01-04 123 00110
post "$ub"
[ -f "$p/HISTRY27.DAT" ] || fail "the new year's file was not made"
walkout "$ua" 2027-01-05 130 01110
post "$ua"
# After A's posting run replaced the queue, B's walkout is queued.
walkout "$ub" 2027-01-06 150 00110
[ "$(queued_count "$(charge 000150 270106 00110)")" = 1 ] || fail "B's walkout after A's posting not queued"

# A history file its owner (B, who made it) has made unreadable: A's run
# says so, and the queue is kept.
as "$ub" "chmod 000 HISTRY27.DAT"
queue_before=$(md5sum <"$p/ARTRANS.DAT")
if post "$ua"; then fail "posting into an unreadable history file succeeded"; fi
grep -q "HISTRY27.DAT cannot be read" "$work/logs/posting-$ua.log" ||
    fail "the unreadable history file was not said: $(cat "$work/logs/posting-$ua.log")"
[ "$(md5sum <"$p/ARTRANS.DAT")" = "$queue_before" ] || fail "the queue changed after the refused run"
as "$ub" "chmod 660 HISTRY27.DAT"
# A careless or hostile member of the group plants the names writers once
# used for their temporaries, as links to a file of the posting clerk's.
install -d -o "$ua" -m 700 "$work/a-private"
as "$ua" "echo private >'$work/a-private/own' && chmod 600 '$work/a-private/own'"
for planted in ARTRANS.DAT.new ARTRANS.DAT.append.new SORTWORK.TMP HISTRY27.DAT.new; do
    as "$ub" "ln -s '$work/a-private/own' $planted"
done
post "$ua"
[ "$(cat "$work/a-private/own")" = private ] || fail "a planted link was written through"
as "$ub" "rm -f ARTRANS.DAT.new ARTRANS.DAT.append.new SORTWORK.TMP HISTRY27.DAT.new"

for key in "26 $(charge 000123 260615 01110)" "26 $(charge 000130 260615 00110)" \
    "26 $(charge 000150 260616 02140)" "27 $(charge 000123 270104 00110)" \
    "27 $(charge 000130 270105 01110)" "27 $(charge 000150 270106 00110)"; do
    # shellcheck disable=SC2086
    set -- $key
    n=$(($(posted_count "$1" "$2") - ${before[$2]:-0}))
    [ "$n" = 1 ] || fail "transaction $2 posted $n times"
done

# Every file of the practice: the group's, and writable by both clerks.
for f in "$p"/* "$work"/backups/b/*; do
    [ "$(stat -c %G "$f")" = "$grp" ] || fail "$f is in group $(stat -c %G "$f")"
    for u in "$ua" "$ub"; do
        runuser -u "$u" -- test -w "$f" || fail "$f is not writable by $u ($(stat -c %A "$f"))"
    done
done
# The kept copies of the statements both clerks printed and the posting
# journal hold patient data: the group's, readable by both, by no one else.
n=$(ls "$p"/PRINTED/*-KLV03016-*.PRN | wc -l)
[ "$n" = 6 ] || fail "$n of the 6 statements were kept"
for f in "$p"/PRINTED "$p"/PRINTED/* "$p"/POSTING.LOG; do
    [ "$(stat -c %G "$f")" = "$grp" ] || fail "$f is in group $(stat -c %G "$f")"
    [ "$(stat -c %A "$f" | cut -c8-10)" = "---" ] || fail "$f is open to others ($(stat -c %A "$f"))"
    for u in "$ua" "$ub"; do
        runuser -u "$u" -- test -r "$f" || fail "$f is not readable by $u"
    done
done
# One clerk reprints the other's statement.
as "$ub" "ORVANTIC_LPT1='|cat >/dev/null' orvfile reprint --chart 123 >/dev/null" ||
    fail "B cannot reprint A's statement"
[ "$(grep -c 'posting run by' "$p/POSTING.LOG")" -ge 5 ] || fail "the posting runs are not all in POSTING.LOG"
# A line for the reliability table, beside the fault tests' own.
if [ -n "$results" ]; then
    mkdir -p "$results"
    printf '%s\t1\t0\t0\t%s\n' \
        "two clerks (Unix users, umask 007) in one group folder taking turns: walkouts, posting, backup, a new year" \
        "each transaction posted once; every file the group's and writable by both" \
        >"$results/two-clerks-in-one-group-folder.txt"
fi
echo "1 passed, 0 failed"
