#!/usr/bin/env bash
# A family billed along a chain of responsible parties, with the real
# binaries in tmux from the main menu on, as the front desk meets it:
# import-patients warns of the chain and check names it; a walkout for the
# lowest member is queued under the top of the chain, the posting run files
# it there, and the history program shows the visit on that account's page
# (the whole screen compared with its golden file). UPDATE_SCREENS=1 writes
# the golden file anew (look at the diff before committing it).
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
golden="$here/screens/history-chain.screen.C.txt"
# shellcheck source=lib.sh
source "$here/lib.sh"
scratch_and_server
umask 007

fixed=(env LD_PRELOAD="$libfaketime" FAKETIME="@2026-03-16 10:00:00"
       FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0)
"${fixed[@]}" "$bin/orvfile" demo "$work/p" >/dev/null
cd "$work/p"

# PAT 000300 is billed to SAM 000301, who is billed to ANN 000302.
cat >family.csv <<'EOF'
chart_number,last_name,first_name,middle_initial,address_line_1,address_line_2,birth_date,account_number,responsible_chart
000300,WHITE,PAT,A,7 OAK LANE,SPRINGFIELD IL 62702,2012-05-01,,000301
000301,WHITE,SAM,B,7 OAK LANE,SPRINGFIELD IL 62702,1988-02-11,,000302
000302,WHITE,ANN,C,7 OAK LANE,SPRINGFIELD IL 62702,1961-09-30,,
EOF
"${fixed[@]}" "$bin/orvfile" import-patients family.csv --append >import.out 2>import.err ||
    fail "the import was refused: $(cat import.err)"
grep -qF "orvfile: 3 patients imported from family.csv" import.out || fail "import: $(cat import.out)"
grep -qF "orvfile: warning: family.csv: responsible_chart: " import.err || fail "no warning: $(cat import.err)"
grep -qF "orvfile check names each chain: line 2 000300 -> 000301 -> 000302" import.err ||
    fail "the warning does not name the row: $(cat import.err)"
if "$bin/orvfile" check >check.out; then fail "check passed a chain of responsible parties"; fi
grep -qxF "PATIENT.DAT: slot 00041: a chain of responsible parties, 000300 -> 000301 -> 000302: the walkout and the history program bill its visits to 000302" check.out ||
    fail "check does not name the chain: $(cat check.out)"

tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 -c "$work/p" \
    "$(printf '%q ' "${fixed[@]}" env PATH="$bin:$PATH" TERM=screen LANG=C LC_ALL=C KLV03000); echo EXITED \$?; read -r _"
# The walkout for PAT: one charge, F4.
wait_for "MAIN  MENU"
keys 1 Enter
wait_for "LOCATE BY CHART NUMBER"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 300 Enter
wait_for "CHART: 000300"
keys Tab Tab Tab 01110 Enter
wait_for "PROPHYLAXIS - ADULT"
keys F4
wait_for "LOCATE BY CHART NUMBER"
queued=$(tail -c 33 ARTRANS.DAT)
[ "${queued:0:19}" = "0003022603161000300" ] || fail "the visit is queued as '$queued', not under 000302"
keys Escape
# The posting run from the menu; it comes back to the menu when done.
wait_for "MAIN  MENU"
keys 3 Enter
# The run is quick: its end shows in the journal, a block a run.
for _ in $(seq 1 400); do
    [ "$(grep -c 'posting run by' POSTING.LOG)" = 2 ] && break
    read -rt 0.05 <> <(:) || true
done
[ "$(grep -c 'posting run by' POSTING.LOG)" = 2 ] || fail "the posting run did not finish"
wait_for "MAIN  MENU"
"$bin/orvfile" dump HISTRY26.DAT | grep -q "^00030226031610100030001110" ||
    fail "the posting run did not file the visit under 000302"
# The history program: PAT's chart leads to ANN's page, which shows it.
keys 2 Enter
wait_for "LOCATE BY CHART NUMBER"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 300 Enter
wait_for "YEAR TO PROCESS"
keys Tab 26 Enter
shown=$(settled "BILLING NAME")
if [ -n "${UPDATE_SCREENS:-}" ]; then
    printf '%s\n' "$shown" >"$golden"
elif ! diff -u "$golden" <(printf '%s\n' "$shown"); then
    fail "the history page differs from its golden file"
fi
keys Escape
wait_for "LOCATE BY CHART NUMBER"
keys Escape
wait_for "MAIN  MENU"
keys Escape
wait_for "EXITED 0"
echo "the chain's visit is on the top account's page"
