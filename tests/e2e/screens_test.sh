#!/usr/bin/env bash
# Whole screens of the real programs through real curses in tmux, compared
# as text with the golden screens in screens/ (one file per screen, TERM and
# LANG). Today is fixed with faketime, so the demo practice and its dates
# are the same on every run. UPDATE_SCREENS=1 writes the golden files anew
# (look at the diff before committing them).
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
golden="$here/screens"
# shellcheck source=lib.sh
source "$here/lib.sh"
scratch_and_server

# A fixed today for the programs: the clock starts there and runs on, and
# the steady clock the timed messages use is left alone.
fixed=(env LD_PRELOAD="$libfaketime" FAKETIME="@2026-03-16 10:00:00"
       FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0)
"${fixed[@]}" "$bin/orvfile" demo "$work/demo" >/dev/null
failures=0

# A fresh copy of the demo practice, and a program started in it in a new
# pane under a TERM and LANG. Extra words are put before the program
# (variables for env).
start() {
    local term=$1 lang=$2 prog=$3; shift 3
    end_session
    rm -rf "$work/p" && cp -r "$work/demo" "$work/p"
    tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 -c "$work/p" \
        "$(printf '%q ' "${fixed[@]}" env PATH="$bin:$PATH" TERM="$term" LANG="$lang" LC_ALL="$lang" "$@" "$prog"); echo EXITED \$?; read -r _"
}

# Compares the settled screen with its golden file.
expect_screen() {
    local name=$1 shown=$2 file="$golden/$1"
    if [ -n "${UPDATE_SCREENS:-}" ]; then printf '%s\n' "$shown" >"$file"; return 0; fi
    if ! diff -u "$file" <(printf '%s\n' "$shown"); then
        echo "FAIL: screen $name differs from its golden file"
        failures=$((failures + 1))
    fi
}

# The walkout up to the entry screen of chart 123.
to_entry() {
    wait_for "LOCATE BY CHART NUMBER"
    keys 2 Enter
    wait_for "CHART NUMBER:"
    keys 123 Enter
    wait_for "TOTAL TODAYS CHARGES"
}

# Screens of the walkout, the history and the posting run: UTF-8 only.
start xterm-256color C.UTF-8 KLV03016
expect_screen walkout-menu.xterm-256color.C.UTF-8.txt "$(settled "LOCATE BY CHART NUMBER")"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 130 Enter
wait_for "TOTAL TODAYS CHARGES"
keys Tab Tab Tab 00110 Enter
wait_for "PERIODIC ORAL EXAM"
keys Tab Tab Tab 00150 Tab 60 Enter
wait_for "NEW OR ESTABLISHED PAT."
keys Tab Tab Tab Tab 20.00 F2
expect_screen walkout-lines.xterm-256color.C.UTF-8.txt "$(settled "PAYMENT - THANK YOU")"

# A patient who pays more than the visit's charges: the total shows the
# credit's minus at column 64, as the statement prints it.
for combo in "xterm-256color C.UTF-8" "screen C"; do
    read -r term lang <<<"$combo"
    start "$term" "$lang" KLV03016
    to_entry
    keys Tab Tab Tab 01110 Enter
    wait_for "PROPHYLAXIS - ADULT"
    keys Tab Tab Tab Tab 105.00 F2
    expect_screen "walkout-credit.$term.$lang.txt" "$(settled "PAYMENT - THANK YOU")"
done

start xterm-256color C.UTF-8 KLV03015
wait_for "LOCATE BY CHART NUMBER"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 130 Enter
wait_for "YEAR TO PROCESS"
keys Tab 25 Enter
expect_screen history-page.xterm-256color.C.UTF-8.txt "$(settled "BILLING NAME")"

# The posting run's screen stays when the terminal keeps what was drawn
# (no alternate screen) and the main menu it calls only waits.
mkdir -p "$work/menu"
printf '#!/bin/sh\nread -r _\n' >"$work/menu/KLV03000" && chmod +x "$work/menu/KLV03000"
tmux -L "$sock" set-window-option -g alternate-screen off >/dev/null
start xterm-256color C.UTF-8 KLV03014 PATH="$work/menu:$bin:$PATH"
expect_screen posting.xterm-256color.C.UTF-8.txt "$(settled "H I S T O R Y")"
tmux -L "$sock" set-window-option -g alternate-screen on >/dev/null

# The boxes, in every locale and terminal: each must hide what is under it.
# A terminal without line drawing (TERM=sun) gets + - |.
for combo in "xterm-256color C.UTF-8" "screen C" "xterm C" "sun C"; do
    read -r term lang <<<"$combo"
    start "$term" "$lang" KLV03016
    wait_for "LOCATE BY NAME"
    keys 1 Enter
    wait_for "LAST NAME:"
    keys nobody Tab x Enter
    expect_screen "name-not-found.$term.$lang.txt" "$(settled "NAME NOT ON FILE")"

    start "$term" "$lang" KLV03016 ORVANTIC_LPT1=/nonexistent/x.prn
    to_entry
    keys Tab Tab Tab 00110 Enter
    wait_for "PERIODIC ORAL EXAM"
    keys F4
    expect_screen "printer-error.$term.$lang.txt" "$(settled "PRINTER  ERROR")"
done

# The main menu and its help, as a newcomer meets them at two terminals.
for combo in "xterm-256color C.UTF-8" "screen C"; do
    read -r term lang <<<"$combo"
    start "$term" "$lang" KLV03000
    expect_screen "menu-main.$term.$lang.txt" "$(settled "7   HELP")"
    keys 7 Enter
    expect_screen "menu-help.$term.$lang.txt" "$(settled "PRINTER AND FILE ERRORS")"
    keys 3 Enter
    expect_screen "menu-help-walkout-1.$term.$lang.txt" "$(settled "PAGE 1 OF 2")"
    keys F2
    expect_screen "menu-help-walkout-2.$term.$lang.txt" "$(settled "PAGE 2 OF 2")"
    keys Escape
    wait_for "PRINTER AND FILE ERRORS"
    keys Escape
    wait_for "MAIN  MENU"
    keys Escape
    wait_for "EXITED 0"
done

# The README's demo patients: each chart number shows that name.
start xterm-256color C.UTF-8 KLV03016
listed=0
while read -r chart name; do
    wait_for "LOCATE BY CHART NUMBER"
    keys 2 Enter
    wait_for "CHART NUMBER:"
    keys "$chart" Enter
    wait_for "CHART: $chart"
    wait_for "NAME: $name"
    keys F1
    listed=$((listed + 1))
done < <(sed -nE 's/^\| ([0-9]{6}) \| ([A-Z].*[A-Z.]) +\|.*/\1 \2/p' "$here/../../README.md")
[ "$listed" -ge 5 ] || fail "the README lists only $listed demo patients"
# By name, smith and j step through JOHN, JAMES and JOAN.
keys 1 Enter
wait_for "LAST NAME:"
keys smith Tab j Enter
for first in JOHN JAMES JOAN; do
    wait_for "FIRST NAME: $first"
    keys N Enter
done
wait_for "NAME NOT ON FILE"
# MARY is billed to JOHN: the history program shows his account.
start xterm-256color C.UTF-8 KLV03015
wait_for "LOCATE BY CHART NUMBER"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 124 Enter
wait_for "YEAR TO PROCESS"
keys Tab 25 Enter
wait_for "BILLING NAME SMITH, JOHN"

[ "$failures" -eq 0 ] || exit 1
echo "screens match their golden files"
