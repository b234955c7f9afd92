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

# An annual statement that stops part-way (SMITH's second entry belongs to
# 000199, not on file) and LEE's statement printed next in the same run:
# two documents, the first with its last line ended and its page ejected,
# the second after that form feed, through a file and through a real
# command. Today is fixed, so the pages are known to the byte.
{
    echo "000123000000000$(printf '0%.0s' $(seq 32))"
    printf '000123240110101000123001500000850%-26s\n' ""
    printf '000123240111101000199011100000900%-26s\n' ""
    echo "000123999999999$(printf '0%.0s' $(seq 40))"
    echo "000130000000000$(printf '0%.0s' $(seq 32))"
    printf '000130240201201000130     00002000%-26s\n' ""
    echo "000130999999999$(printf '0%.0s' $(seq 40))"
} > statements.txt
"$bin/orvfile" load HISTRY24.DAT < statements.txt
heading() {  # name, address lines
    printf '%25s%s\n%25s%s\n%25s%s\n' "" "SPRINGFIELD FAMILY DENTISTRY" "" "1200 WEST MONROE STREET" \
        "" "SPRINGFIELD IL 62704"
    printf ' 3/16/26                 (217) 555-0142                          PAGE  1\n\n\n'
    printf '%10s%-42s2024 ANNUAL STATEMENT\n%10s%s\n%10s%s\n\n\n' "" "$1" "" "$2" "" "$3"
    printf 'NAME           DATE   DESCRIPTION                     AMOUNT  INS\n'
    printf '=%.0s' $(seq 80)
    printf '\n'
}
{
    heading "JOHN Q SMITH" "12 ELM STREET" "SPRINGFIELD IL 62701"
    printf '\n              1/10/24 COMPREHENSIVE ORAL EXAM          85.00\n'
    printf '                      NEW OR ESTABLISHED PAT.\n\f'
    heading "ANNA K LEE" "400 OAK AVENUE APT 3" "SPRINGFIELD IL 62704"
    printf '\n              2/01/24 PAYMENT                          20.00\n\n'
    printf '                      TOTAL PERSONAL PAYMENTS          20.00\f'
} > expected.prn
for lpt1 in "$PWD/statements.prn" "|cat >> '$PWD/piped.prn'"; do
    run="env PATH=$bin:\$PATH TERM=screen LANG=C LD_PRELOAD=$libfaketime FAKETIME='@2026-03-16 10:00:00'"
    run+=" FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0"
    run+=" ORVANTIC_LPT1=\"$lpt1\" KLV03015; echo EXITED \$?; read -r _"
    tmux -L "$sock" respawn-pane -k -t e2e "$run"
    wait_for "LOCATE BY CHART NUMBER"
    keys 2 Enter
    wait_for "CHART NUMBER:"
    keys 123 Enter
    wait_for "YEAR TO PROCESS"
    keys p Tab 24 Enter
    wait_for "CHART 000199  DOES NOT EXIST"
    wait_for "LOCATE BY CHART NUMBER"
    keys 2 Enter
    wait_for "CHART NUMBER:"
    keys 130 Enter
    wait_for "YEAR TO PROCESS"
    keys Tab 24 Enter
    wait_for "LOCATE BY CHART NUMBER"
    keys Escape
    wait_for "MAIN  MENU"
    keys Escape
    wait_for "EXITED 0"
done
cmp expected.prn statements.prn || fail "the file printer's two documents: $(od -c statements.prn | tail -n 12)"
cmp expected.prn piped.prn || fail "the command's two documents: $(od -c piped.prn | tail -n 12)"
echo "1 passed, 0 failed"
