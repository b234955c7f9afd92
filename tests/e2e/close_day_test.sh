#!/usr/bin/env bash
# Closing the day with the real binaries: a walkout whose printer command
# fails is reprinted from its kept copy, byte for byte what a working
# printer got for the same walkout; the posting run's journal and headless
# line; the day sheet through a printer command; a change made with the
# sqlite3 shell named by check.
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
today=$(date +%y%m%d)
year=${today:0:2}

# One walkout for chart 130 (a charge and a payment) with the given printer.
# The failing printer takes the whole document and then fails, as a spooler
# whose disk is full does.
# The first starts the test's tmux server; the next takes the same pane over.
walkout() {
    local run="cd $PWD && env PATH=$bin:\$PATH TERM=xterm ORVANTIC_LPT1='$1' KLV03016; echo EXITED \$?; read -r _"
    if tmux -L "$sock" has-session -t e2e 2>/dev/null; then
        tmux -L "$sock" respawn-pane -k -t e2e "$run"
    else
        tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 "$run"
    fi
    wait_for "LOCATE BY CHART NUMBER"
    keys 2 Enter
    keys 130 Enter
    wait_for "TOTAL TODAYS CHARGES"
    keys Tab Tab Tab 01110 Enter
    wait_for "PROPHYLAXIS - ADULT"
    keys Tab Tab Tab Tab 20.00 F2
    wait_for "PAYMENT - THANK YOU"
    keys F4
}

"$bin/orvfile" demo "$work/good" >/dev/null
"$bin/orvfile" demo "$work/p" >/dev/null

cd "$work/good"
walkout ""
wait_for "LOCATE BY CHART NUMBER"
# Out to the main menu and out of it, so the next walkout starts on a
# screen of its own.
keys Escape
wait_for "MAIN  MENU"
keys Escape
wait_for "EXITED 0"
grep -q "ANNA K LEE" LPT1.PRN || fail "the working printer got no statement"

cd "$work/p"
walkout "|cat >/dev/null; exit 3"
wait_for "FILE ERROR ON LPT1"
keys Enter
wait_for "LOCATE BY CHART NUMBER"
[ ! -e LPT1.PRN ] || fail "the failing printer command left a file"
"$bin/orvfile" reprint --list --chart 130 > list.txt
grep -q "KLV03016  000130" list.txt || fail "the statement is not listed: $(cat list.txt)"
ORVANTIC_LPT1="|cat > reprinted.prn" "$bin/orvfile" reprint --chart 130 --last >/dev/null
cmp -s reprinted.prn "$work/good/LPT1.PRN" || fail "the reprint differs from what the printer should have had"
ORVANTIC_LPT1="|cat > by-date.prn" "$bin/orvfile" reprint --chart 130 --date "$(date +%m/%d/%y)" >/dev/null
cmp -s by-date.prn "$work/good/LPT1.PRN" || fail "the reprint of the day differs"
if "$bin/orvfile" reprint --chart 130 --date 01/01/99 2>/dev/null; then fail "reprinted a day without documents"; fi

# The posting run without a terminal: its line on stderr starts with the
# date and time, its block in POSTING.LOG balances.
"$bin/KLV03014" </dev/null >/dev/null 2>posting.err || fail "posting run failed: $(cat posting.err)"
grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} KLV03014: 3 read, 2 posted' posting.err ||
    fail "headless line: $(cat posting.err)"
[ "$(grep -c 'posting run by' POSTING.LOG)" = 2 ] || fail "POSTING.LOG should hold the demo's run and this one"
tail -n 3 POSTING.LOG | grep -q "control check: queue = posted + kept back, to the cent: balanced" ||
    fail "the run's block does not balance: $(tail -n 12 POSTING.LOG)"

"$bin/orvfile" daysheet > sheet.txt
grep -Eq "^000130   000130   charge      01110 +90.00  posted" sheet.txt || fail "day sheet: $(cat sheet.txt)"
ORVANTIC_LPT1="|cat > sheet.prn" "$bin/orvfile" daysheet --print >/dev/null
[ "$(tail -c 1 sheet.prn | od -An -c | tr -d ' ')" = '\f' ] || fail "the printed day sheet ends without a form feed"
"$bin/orvfile" reprint --list --chart 0 | grep -q "orvfile  000000" || fail "the printed day sheet was not kept"

"$bin/orvfile" check >/dev/null || fail "the practice does not check clean after the day"

# The office's backup and the installer's restore: the checked backup
# copied into a new folder holds the day's journal and kept copies, checks
# clean, and reprints the statement byte for byte.
"$bin/orvfile" backup "$work/backup" >/dev/null || fail "backup"
"$bin/orvfile" check "$work/backup" >/dev/null || fail "the backup does not check"
[ -n "$(ls "$work/backup/PRINTED")" ] || fail "the backup holds no kept copies"
mkdir "$work/restored"
"$bin/orvfile" copy-practice "$work/backup" "$work/restored" >/dev/null || fail "the restore"
cmp -s "$work/restored/POSTING.LOG" POSTING.LOG || fail "the restored journal differs"
(cd "$work/restored" && "$bin/orvfile" check >/dev/null) || fail "the restored practice does not check"
(cd "$work/restored" && ORVANTIC_LPT1="|cat > restored.prn" "$bin/orvfile" reprint --chart 130 >/dev/null) ||
    fail "no reprint from the restored practice"
cmp -s "$work/restored/restored.prn" "$work/good/LPT1.PRN" || fail "the restored reprint differs"
key="000130${today}101"
sqlite3 "HISTRY$year.DAT" "UPDATE records SET record = substr(record, 1, 26) || '00000100' || substr(record, 35) WHERE key = CAST('$key' AS BLOB)"
if "$bin/orvfile" check > check.txt; then fail "check passed a changed amount"; fi
grep -q "HISTRY$year.DAT: key $key: changed after batch" check.txt || fail "check: $(cat check.txt)"
echo "1 passed, 0 failed"
