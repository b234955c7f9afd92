#!/usr/bin/env bash
# The main menu's billing choices at a real terminal: the balance of a
# family member (the account holder's), the aging report and the monthly
# statements, their forms, progress and summaries, compared whole with the
# golden screens under two TERM and LANG pairs; the printed report and
# statements on a |command printer; the statements billed once.
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
golden="$here/screens"
# shellcheck source=lib.sh
source "$here/lib.sh"
scratch_and_server

fixed=(env LD_PRELOAD="$libfaketime" FAKETIME="@2026-03-16 10:00:00"
       FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0)
"${fixed[@]}" "$bin/orvfile" demo "$work/demo" >/dev/null
failures=0

start() {
    local term=$1 lang=$2; shift 2
    end_session
    rm -rf "$work/p" && cp -r "$work/demo" "$work/p"
    tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 -c "$work/p" \
        "$(printf '%q ' "${fixed[@]}" env PATH="$bin:$PATH" TERM="$term" LANG="$lang" LC_ALL="$lang" "$@" KLV03000); echo EXITED \$?; read -r _"
}

expect_screen() {
    local name=$1 shown=$2 file="$golden/$1"
    if [ -n "${UPDATE_SCREENS:-}" ]; then printf '%s\n' "$shown" >"$file"; return 0; fi
    if ! diff -u "$file" <(printf '%s\n' "$shown"); then
        echo "FAIL: screen $name differs from its golden file"
        failures=$((failures + 1))
    fi
}

for combo in "xterm-256color C.UTF-8" "screen C"; do
    read -r term lang <<<"$combo"
    # The printer is a command: each document piped to cat into a file.
    start "$term" "$lang" ORVANTIC_LPT1="|cat >>$work/p/printed.txt"
    expect_screen "menu-main.$term.$lang.txt" "$(settled "7   HELP")"

    # MARY (000124) is billed to JOHN (000123): the balance is the family's.
    keys 4 Enter
    wait_for "LOCATE BY CHART NUMBER"
    keys 2 Enter
    wait_for "CHART NUMBER:"
    keys 124 Enter
    expect_screen "balance.$term.$lang.txt" "$(settled "ACCOUNT HOLDER: JOHN Q SMITH")"
    # Any key: another patient; Esc there, or on the balance, the main menu.
    keys Enter
    wait_for "LOCATE BY CHART NUMBER"
    keys Escape
    wait_for "6   MONTHLY STATEMENTS"

    keys 5 Enter
    expect_screen "aging-form.$term.$lang.txt" "$(settled "LIST CREDIT BALANCES")"
    keys Tab Tab Y Enter
    expect_screen "aging-summary.$term.$lang.txt" "$(settled "AGREE TO THE CENT")"
    keys Enter
    wait_for "6   MONTHLY STATEMENTS"

    keys 6 Enter
    expect_screen "statements-form.$term.$lang.txt" "$(settled "MINIMUM BALANCE BILLED")"
    keys Enter
    expect_screen "statements-summary.$term.$lang.txt" "$(settled "BILLED")"
    keys Enter
    wait_for "6   MONTHLY STATEMENTS"
    # The same date again: every account already billed.
    keys 6 Enter
    wait_for "MINIMUM BALANCE BILLED"
    keys Enter
    wait_for "0 MADE"
    wait_for "ALREADY BILLED ON THIS DATE"
    keys Enter
    wait_for "6   MONTHLY STATEMENTS"
    keys Escape

    printed=$(cat "$work/p/printed.txt")
    statements=$(grep -c "S T A T E M E N T" <<<"$printed" || true)
    made=$(screen >/dev/null; "${fixed[@]}" env -C "$work/p" "$bin/orvfile" statements --date 03/16/26 2>&1 >/dev/null | sed -nE 's/.*SKIPPED ([0-9]+): ALREADY BILLED.*/\1/p')
    [ "$statements" -gt 0 ] || fail "no statement reached the printer"
    [ "$statements" = "$made" ] || fail "$statements statements printed, $made recorded as billed"
    grep -q "AGED ACCOUNTS RECEIVABLE AS OF  3/16/26" <<<"$printed" || fail "no aging report printed"
    # Each document ends with a form feed.
    [ "$(tail -c 1 "$work/p/printed.txt" | od -An -c | tr -d ' ')" = '\f' ] || fail "no form feed at the end"
done

# The office's guide shows the demo's statement of 000150 as the program
# makes it (runs of blank lines shortened to one).
guide=$(sed -n '/^### A sample statement/,$p' "$here/../../doc/office.md" | sed -n '/^```$/,/^```$/p' | sed '1d;$d')
made=$("${fixed[@]}" env -C "$work/demo" "$bin/orvfile" statements --date 03/16/26 --chart 150 2>/dev/null | tr -d '\f' | cat -s)
if [ "$guide" != "$made" ]; then
    diff <(printf '%s\n' "$guide") <(printf '%s\n' "$made") || true
    fail "the guide's sample statement is not what the program makes"
fi

[ "$failures" -eq 0 ] || exit 1
echo "the billing choices match their golden screens"
