#!/usr/bin/env bash
# The real binaries in a real terminal (tmux) with a real printer command:
# a command that fails puts its own words into the walkout's report, which
# wraps on the screen and says that the visit is queued; a command that
# takes a few bytes of a long annual statement and ends is a print failure
# the history program survives (no SIGPIPE), and the program goes on.
set -euo pipefail
bin=$(cd "$1" && pwd)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
demo_practice
queue_before=$(stat -c %s ARTRANS.DAT)

start() {  # the program $2, with the printer command $1, in the one pane
    local run="env PATH=$bin:\$PATH TERM=xterm LANG=C.UTF-8 ORVANTIC_LPT1='$1' $2; echo EXITED \$?; read -r _"
    if tmux -L "$sock" has-session -t e2e 2>/dev/null; then
        tmux -L "$sock" respawn-pane -k -t e2e "$run"
    else
        tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 "$run"
    fi
}

start '|echo "lp: The printer or class does not exist." >&2; exit 1' KLV03016
wait_for "LOCATE BY CHART NUMBER"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 123 Enter
wait_for "TOTAL TODAYS CHARGES"
keys Tab Tab Tab 01110 Enter
wait_for "PROPHYLAXIS - ADULT"
keys F4
wait_for "PRESS ANY KEY TO CONTINUE"
screen=$(tmux -L "$sock" capture-pane -p -t e2e)
# The report, wrapped over whole lines: the command's words once, in it.
grep -qF 'FILE ERROR ON LPT1 (|echo "lp: The printer or class does not exist." >&2; exit' <<<"$screen" || fail "report's first line"
grep -qxF '1), STATUS 30' <<<"$screen" || fail "report not wrapped"
[ "$(grep -c 'lp: The printer or class does not exist.' <<<"$screen")" = 3 ] || fail "the command's words should be in the report, not over the screen"
grep -qF "THE STATEMENT WAS NOT PRINTED. THE VISIT'S TRANSACTIONS ARE QUEUED: DO NOT ENTER" <<<"$screen" || fail "outcome"
[ "$(stat -c %s ARTRANS.DAT)" = $((queue_before + 33)) ] || fail "the visit should be queued"
keys Enter
wait_for "LOCATE BY CHART NUMBER"
keys Escape
wait_for "MAIN  MENU"

# An annual statement longer than a pipe holds: 1,800 entries of 000123.
year=$(date +%y)
{
    echo "000123000000000$(printf '0%.0s' $(seq 32))"
    for day in $(seq 1 20); do
        for seq in $(seq 10 99); do
            printf '000123%s01%02d1%02d000123011100001000%-26s\n' "$year" "$day" "$seq" ""
        done
    done
    echo "000123999999999$(printf '0%.0s' $(seq 40))"
} > big.txt
"$bin/orvfile" load "HISTRY$year.DAT" < big.txt

start '|head -c 100 >/dev/null' KLV03015
wait_for "LOCATE BY CHART NUMBER"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 123 Enter
wait_for "YEAR TO PROCESS"
keys p Tab "$year" Enter
wait_for "PRESS ANY KEY TO CONTINUE"
wait_for "ended before taking the whole document"
wait_for "THE ANNUAL STATEMENT WAS NOT PRINTED."
keys Enter
wait_for "LOCATE BY CHART NUMBER"
keys Escape
wait_for "MAIN  MENU"
keys Escape
wait_for "EXITED 0"
echo "1 passed, 0 failed"
