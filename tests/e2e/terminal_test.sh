#!/usr/bin/env bash
# The real binaries in a real terminal (tmux): the road of one charge. The
# main menu starts the walkout, a patient found by name gets two charges and
# a payment, F4 prints and queues them; the posting run files them; the
# history program shows them for the year and prints the annual statement.
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"; }
trap cleanup EXIT

"$bin/orvfile" demo "$work/p" >/dev/null
cd "$work/p"
today=$(date +%y%m%d)
year=${today:0:2}


tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 "env PATH=$bin:\$PATH TERM=xterm KLV03000; echo EXITED \$?; read -r _"
wait_for "MAIN  MENU"
keys 1 Enter
wait_for "LOCATE BY NAME"
keys 1 Enter
wait_for "LAST NAME:"
keys lee Tab a Enter
wait_for "IS THIS THE RIGHT ONE?"
wait_for "FIRST NAME: ANNA"
keys y Enter
wait_for "TOTAL TODAYS CHARGES"
keys Tab Tab Tab 00110 Enter
wait_for "PERIODIC ORAL EXAM"
keys Tab Tab Tab 01110 Enter
wait_for "PROPHYLAXIS - ADULT"
keys Tab Tab Tab Tab 20.00 F2
wait_for "PAYMENT - THANK YOU"
keys F4
wait_for "LOCATE BY CHART NUMBER"
keys Escape
wait_for "MAIN  MENU"

grep -q "ANNA K LEE" LPT1.PRN || fail "statement lacks the patient"
grep -q "TOTAL CHARGES FOR TODAY          115.00" LPT1.PRN || fail "statement total"
[ "$(stat -c %s ARTRANS.DAT)" = $((33 * 4)) ] || fail "queue should hold the empty record and 3 transactions"
grep -q "000130${today}10001300011000004500" ARTRANS.DAT || fail "queued charge"

keys 3 Enter
# The menu is on the screen before and after the run: wait for the queue.
for _ in $(seq 1 100); do
    [ "$(cat ARTRANS.DAT)" = "000000000000                     " ] && break
    read -rt 0.05 <> <(:) || true
done
wait_for "MAIN  MENU"
[ "$(cat ARTRANS.DAT)" = "000000000000                     " ] || fail "queue not emptied"
# Through a file: grep -q ending early would break the pipe under pipefail.
"$bin/orvfile" dump "HISTRY$year.DAT" > history.txt
grep -q "^000130${today}101000130" history.txt || fail "charge not posted"

keys 2 Enter
wait_for "HISTORY DISPLAY AND PRINT"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 130 Enter
wait_for "YEAR TO PROCESS"
keys Tab "$year" Enter
wait_for "PERIODIC ORAL EXAM"
wait_for "BILLING NAME LEE, ANNA  K"
keys F4
wait_for "LOCATE BY NAME"
grep -q "ANNUAL STATEMENT" LPT1.PRN || fail "no annual statement"
shown=$(date +%-m/%d/%y)
grep -qE "^ +$shown PERIODIC ORAL EXAM +45.00" LPT1.PRN || fail "today's first charge on the statement"
grep -qE "^ +$shown PAYMENT +20.00" LPT1.PRN || fail "today's payment on the statement"
grep -qE "TOTAL PERSONAL CHARGES +[0-9,]+\.[0-9]{2}" LPT1.PRN || fail "annual totals"
keys Escape
wait_for "MAIN  MENU"
keys Escape
wait_for "EXITED 0"
echo "1 passed, 0 failed"
