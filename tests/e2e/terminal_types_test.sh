#!/usr/bin/env bash
# Terminals that cannot show the forms, at a real terminal (tmux): TERM
# unset, empty, dumb, a type this machine does not know, a type of the
# test's own terminfo that cannot place the cursor, and a window smaller
# than 80 x 24. Each program refuses in one line on standard error (no
# curses message, no sanitizer report) naming what TERM it needs, exits 2,
# and touches no file of the practice; for the TERM cases not even the
# practice server ORVANTIC_DATABASE names, which here does not answer.
set -euo pipefail
bin=$(cd "$1" && pwd)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
demo_practice
printf '%s' "000123$(date +%y%m%d)10001230011000004500" >>ARTRANS.DAT
snapshot() { find . -printf '%p %s %T@ %m\n' | sort; }
before=$(snapshot)

# A terminal type that knows how to clear the screen but not how to place
# the cursor.
tic -o "$work/terminfo" - <<'EOF'
orv-glass|a glass terminal without cursor addressing,
	am, cols#80, lines#24,
	bel=^G, clear=\E[H\E[J, cr=\r, cud1=\n, ind=\n,
EOF

# Runs a program in the practice's folder in a pane of the given size with
# the given words before it (for env) and waits for its exit status.
run_in_pane() {
    local width=$1 height=$2 prog=$3
    shift 3
    run_in_own_pane "$width" "$height" "$work/p" "$prog" "$@"
    wait_for_rc
}

# The refusal: exit 2, one line naming the program and what it says, and
# the practice as it was.
expect_refusal() {
    local prog=$1 says=$2 rc lines
    rc=$(cat "$work/rc")
    [ "$rc" = 2 ] || { cat "$work/err"; fail "$prog exited $rc, not 2 ($says)"; }
    lines=$(wc -l <"$work/err")
    [ "$lines" = 1 ] || { cat "$work/err"; fail "$prog said $lines lines, not one ($says)"; }
    grep -qF "$prog: $says" "$work/err" || fail "$prog said: $(cat "$work/err"); wanted: $says"
    [ "$(snapshot)" = "$before" ] || fail "$prog touched the practice ($says)"
}

unreachable="host=$work/no-server dbname=practice user=anna"
needed="set it to the terminal's type, such as xterm-256color, screen or linux"
cases=0
for prog in KLV03000 KLV03014 KLV03015 KLV03016; do
    run_in_pane 80 24 "$prog" -u TERM
    expect_refusal "$prog" "TERM is not set; $needed"
    run_in_pane 80 24 "$prog" TERM= ORVANTIC_DATABASE="$unreachable"
    expect_refusal "$prog" "TERM is not set; $needed"
    run_in_pane 80 24 "$prog" TERM=dumb ORVANTIC_DATABASE="$unreachable"
    expect_refusal "$prog" "TERM=dumb cannot place the cursor, which the forms need; $needed"
    run_in_pane 80 24 "$prog" TERM=orv-no-such-type ORVANTIC_DATABASE="$unreachable"
    expect_refusal "$prog" "TERM=orv-no-such-type is not a type this machine knows (no terminfo entry); $needed"
    run_in_pane 80 24 "$prog" TERMINFO="$work/terminfo" TERM=orv-glass
    expect_refusal "$prog" "TERM=orv-glass cannot place the cursor"
    run_in_pane 60 20 "$prog" TERM=xterm
    expect_refusal "$prog" "the terminal is 60 x 20; at least 80 x 24 is needed"
    cases=$((cases + 6))
done

# The same folder and a usable TERM: the walkout starts, so the refusals
# above were the terminal's, not the practice's.
run_in_own_pane 80 24 "$work/p" KLV03016 TERM=xterm-256color LANG=C.UTF-8
wait_for "LOCATE BY CHART NUMBER"
keys Escape
wait_for "MAIN  MENU"
keys Escape
wait_for "EXITED 0"
echo "$cases refusals as expected"
