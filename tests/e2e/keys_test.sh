#!/usr/bin/env bash
# Keys at a real terminal (tmux, under the TERM values of a practice): every
# key sequence no form uses is read whole and ignored on every form (the
# program stays, the screen does not change); the console's own sequences
# under TERM=linux; the terminal closed mid-walkout with hangups ignored; a
# terminate signal; the wait while a posting run or a backup holds the
# queue; a fatal report that stays readable after the end, with a non-zero
# exit.
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
scratch_and_server
"$bin/orvfile" demo "$work/demo" >/dev/null

start() {  # TERM, then words for env before the program, then the program
    local term=$1; shift
    end_session
    rm -rf "$work/p" && cp -r "$work/demo" "$work/p"
    tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 -c "$work/p" \
        "$(printf '%q ' env PATH="$bin:$PATH" TERM="$term" LANG=C.UTF-8 "$@"); echo EXITED \$?; read -r _"
}

# Sends one key: a tmux key name, or lit:BYTES sent as they are.
send() {
    if [[ $1 == lit:* ]]; then
        tmux -L "$sock" send-keys -t e2e -l "$(printf "${1#lit:}")"
    else
        tmux -L "$sock" send-keys -t e2e "$1"
    fi
}

# Each key leaves the form as it was: a probe typed after it shows just as
# it shows without the key, and once taken back the screen is the form's
# again. Keys are processed in order, so the probe proves the key was read.
nothing_changes() {
    local form=$1 marker=$2; shift 2
    local before probed now
    before=$(settled "$marker")
    keys 7
    probed=$(changed_from "$before")
    keys BSpace
    back_to "$before"
    for k in "$@"; do
        send "$k"
        keys 7
        now=$(changed_from "$before")
        if [ "$now" != "$probed" ]; then
            diff <(printf '%s\n' "$probed") <(printf '%s\n' "$now") || true
            fail "$k changed the $form"
        fi
        keys BSpace
        back_to "$before"
    done
}

unused=(Home End IC DC PPage NPage Left Right M-x M-q F6 F7 F8 F9 F10 F11 F12)
arrows=(Up Down)  # forms of one field only: the arrows only move the cursor
for term in xterm xterm-256color screen tmux-256color; do
    start "$term" ORVANTIC_LPT1=/nonexistent/x.prn KLV03016
    nothing_changes "walkout menu" "LOCATE BY CHART NUMBER" "${unused[@]}" "${arrows[@]}"
    keys 2 Enter
    nothing_changes "chart form" "CHART NUMBER:" "${unused[@]}" "${arrows[@]}"
    keys 123 Enter
    wait_for "TOTAL TODAYS CHARGES"
    keys Tab Tab Tab
    nothing_changes "entry form" "TOTAL TODAYS CHARGES" "${unused[@]}"
    keys F1
    wait_for "LOCATE BY NAME"
    keys 1 Enter
    nothing_changes "name form" "FIRST INITIAL:" "${unused[@]}"
    keys smith Tab j Enter
    nothing_changes "confirmation" "IS THIS THE RIGHT ONE?" "${unused[@]}" "${arrows[@]}"
    keys y Enter
    wait_for "TOTAL TODAYS CHARGES"
    keys Tab Tab Tab 00110 Enter
    wait_for "PERIODIC ORAL EXAM"
    keys F4
    nothing_changes "printer error box" "PRINTER  ERROR" "${unused[@]}" "${arrows[@]}"
    keys Escape
    nothing_changes "main menu" "MAIN  MENU" "${unused[@]}" "${arrows[@]}"
    keys 2 Enter
    wait_for "HISTORY DISPLAY AND PRINT"
    nothing_changes "history menu" "LOCATE BY CHART NUMBER" "${unused[@]}" "${arrows[@]}"
    keys 2 Enter
    wait_for "CHART NUMBER:"
    keys 130 Enter
    nothing_changes "request form" "YEAR TO PROCESS" "${unused[@]}"
    year=$(date +%y)
    keys Tab "$year" Enter
    nothing_changes "history page" "BILLING NAME" "${unused[@]}" "${arrows[@]}"
    keys Escape
    wait_for "LOCATE BY CHART NUMBER"
    keys Escape
    wait_for "MAIN  MENU"
    keys Escape
    wait_for "EXITED 0"
    [ ! -s "$work/p/ARTRANS.DAT" ] || [ "$(wc -c <"$work/p/ARTRANS.DAT")" -eq 33 ] ||
        fail "something was queued under $term"
done

# The console's own sequences, sent as it sends them: ignored ones, and
# F4 as Esc [ [ D finishing the walkout.
console=('lit:\033[1~' 'lit:\033[2~' 'lit:\033[3~' 'lit:\033[4~' 'lit:\033[5~' 'lit:\033[6~'
         'lit:\033[17~' 'lit:\033[21~' 'lit:\033[24~' 'lit:\033x' 'lit:\033[D' 'lit:\033[C')
start linux KLV03016
nothing_changes "walkout menu" "LOCATE BY CHART NUMBER" "${console[@]}"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 123 Enter
wait_for "TOTAL TODAYS CHARGES"
keys Tab Tab Tab
nothing_changes "entry form" "TOTAL TODAYS CHARGES" "${console[@]}"
keys 00110 Enter
wait_for "PERIODIC ORAL EXAM"
send 'lit:\033[[D'
wait_for "LOCATE BY CHART NUMBER"
grep -q "PERIODIC ORAL EXAM" "$work/p/LPT1.PRN" || fail "Esc [ [ D did not finish the walkout"
[ "$(wc -c <"$work/p/ARTRANS.DAT")" -eq $((33 * 2)) ] || fail "the console's F4 did not queue the charge"

# The terminal closed mid-walkout by a program that ignores hangups: the
# process is gone within a second and nothing is queued.
end_session
rm -rf "$work/p" && cp -r "$work/demo" "$work/p"
tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 -c "$work/p" \
    "trap '' HUP; exec env PATH=$bin:\$PATH TERM=xterm-256color KLV03016"
to_charge() {
    wait_for "LOCATE BY CHART NUMBER"
    keys 2 Enter
    wait_for "CHART NUMBER:"
    keys 123 Enter
    wait_for "TOTAL TODAYS CHARGES"
    keys Tab Tab Tab 00110 Enter
    wait_for "PERIODIC ORAL EXAM"
}
to_charge
pid=$(tmux -L "$sock" display-message -p -t e2e '#{pane_pid}')
grep -q '^SigIgn:.*[13579bdf]$' "/proc/$pid/status" || fail "hangups were not ignored"
queue_before=$(cat "$work/p/ARTRANS.DAT")
tmux -L "$sock" kill-session -t e2e
gone=""
for _ in $(seq 1 20); do
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || echo gone)
    [[ $state == gone || $state == Z ]] && { gone=1; break; }
    read -rt 0.05 <> <(:) || true
done
[ -n "$gone" ] || fail "KLV03016 still runs a second after its terminal closed"
[ "$(cat "$work/p/ARTRANS.DAT")" = "$queue_before" ] || fail "a closed terminal queued the walkout"

# Typed amounts at the real terminal: a malformed one is refused for its
# 3 seconds and left in the field, then the prompt comes back; a good one
# is queued as typed.
start xterm-256color KLV03016
to_charge
for bad in 45,00 12-50; do
    keys Tab Tab Tab Tab "$bad" Enter
    # The message has line 23 to itself, then the prompt comes back whole.
    wait_line 23 "         INVALID AMOUNT"
    wait_line 23 "         ENTER DATE AND AMOUNT - PRESS F2 FOR PAYMENT, F3 FOR ADJUSTMENT"
    [[ "$(screen | sed -n 22p)" == *" $bad" ]] || fail "$bad is not left in the field"
done
keys Tab Tab Tab Tab 1,234.50 F2
wait_for "1,234.50"
keys F4
wait_for "LOCATE BY CHART NUMBER"
# After the queue's empty record: the charge at its fee, then the payment.
amounts=$(fold -w33 "$work/p/ARTRANS.DAT" | tail -n +2 | cut -c25-32 | tr '\n' ' ')
[ "$amounts" = "00004500 00123450 " ] || fail "queued amounts: $amounts"

# A terminate signal mid-walkout ends the run as Esc would, but says so in
# its exit status; nothing is queued.
start xterm-256color KLV03016
to_charge
queue_before=$(cat "$work/p/ARTRANS.DAT")
# The program is the pane's shell's child.
shell=$(tmux -L "$sock" display-message -p -t e2e '#{pane_pid}')
# (cat reads on past processes that end meanwhile; awk would stop there)
pid=$(cat /proc/[0-9]*/stat 2>/dev/null | awk -v parent="$shell" '$2 == "(KLV03016)" && $4 == parent {print $1}' || true)
[ -n "$pid" ] || fail "no KLV03016 under the pane"
kill -TERM "$pid"
wait_for "EXITED 143"
[ "$(cat "$work/p/ARTRANS.DAT")" = "$queue_before" ] || fail "a terminated walkout was queued"

# While the queue is held (a posting run, a backup), F4 says why it waits,
# and keys typed meanwhile are dropped: the Esc below does not end the
# program once the queue is free.
start xterm-256color KLV03016
to_charge
mkfifo "$work/release"
flock "$work/p/ARTRANS.DAT" cat "$work/release" >/dev/null &
for _ in $(seq 1 100); do
    flock -n "$work/p/ARTRANS.DAT" true || break
    read -rt 0.02 <> <(:) || true
done
keys F4
wait_for "WAITING FOR THE POSTING RUN OR BACKUP TO FINISH"
keys Escape
echo >"$work/release"
wait
wait_for "LOCATE BY CHART NUMBER"
keys 2 Enter
wait_for "CHART NUMBER:"
[ "$(wc -c <"$work/p/ARTRANS.DAT")" -eq $((33 * 2)) ] || fail "the walkout was not queued after the wait"

# A fatal report stays on the terminal after the end, and the exit says it
# failed.
start xterm-256color KLV03016
wait_for "LOCATE BY CHART NUMBER"
echo "not a database any more" >"$work/p/PATIENT.DAT"
keys 2 Enter
wait_for "CHART NUMBER:"
keys 123 Enter
wait_for "EXITED 1"
shown=$(screen)
[ "$(sed -n 1p <<<"$shown")" = "BAD MASTER FILE" ] || fail "the report is not on line 1 after the end"
[[ "$(sed -n 2p <<<"$shown")" == "STATUS = "[0-9][0-9] ]] || fail "the status is not on line 2"

echo "keys, closed terminals, the queue wait and fatal reports as expected"
