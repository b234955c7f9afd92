#!/usr/bin/env bash
# The road of one charge on a practice server: the practice copied from a
# folder into a PostgreSQL database; two workstations (each its own folder
# and printer file, the same ORVANTIC_DATABASE) run the walkout in real
# terminals and finish their walkouts with F4 at the same moment; the
# posting run files both charges once; the history program shows them.
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
sock="orv-e2e-db-$$"
use_test_server
schema="e2e_$$"
export ORVANTIC_DATABASE="host=$server dbname=orvantic user=orvtest options='-csearch_path=$schema'"
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    psql -X -q -h "$server" -U orvtest -d orvantic -c "DROP SCHEMA IF EXISTS $schema CASCADE" \
        >/dev/null 2>&1 || true
    stop_own_server
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for s in ws1 ws2; do
        echo "--- screen of $s"
        tmux -L "$sock" capture-pane -p -t "$s" 2>/dev/null || true
    done
    exit 1
}
# Waits (bounded) until a workstation's screen shows a text.
wait_for() {
    for _ in $(seq 1 200); do
        tmux -L "$sock" capture-pane -p -t "$1" | grep -qF -- "$2" && return 0
        read -rt 0.05 <> <(:) || true
    done
    fail "$1 never showed: $2"
}
keys() { local s=$1; shift; tmux -L "$sock" send-keys -t "$s" "$@"; }

# The posting workstation's folder: the run's journal is kept there.
mkdir -p "$work/office" && cd "$work/office"
ORVANTIC_DATABASE="" "$bin/orvfile" demo "$work/folder" >/dev/null
"$bin/orvfile" copy-practice "$work/folder" "$ORVANTIC_DATABASE"
"$bin/orvfile" check >/dev/null || fail "the copied practice is not sound"
today=$(date +%y%m%d)
year=${today:0:2}
"$bin/orvfile" dump "HISTRY$year.DAT" > "$work/before.txt" 2>/dev/null || : > "$work/before.txt"

# Two workstations: different terminals and locales, as two front desks.
mkdir -p "$work/ws1" "$work/ws2"
tmux -L "$sock" new-session -d -s ws1 -x 80 -y 24 \
    "cd $work/ws1 && env PATH=$bin:\$PATH TERM=xterm LANG=C.UTF-8 KLV03016; echo EXITED \$?; read -r _"
tmux -L "$sock" new-session -d -s ws2 -x 80 -y 24 \
    "cd $work/ws2 && env PATH=$bin:\$PATH TERM=screen LANG=C KLV03016; echo EXITED \$?; read -r _"
for s in ws1 ws2; do wait_for $s "LOCATE BY CHART NUMBER"; done
keys ws1 2 Enter
keys ws2 2 Enter
for s in ws1 ws2; do wait_for $s "CHART NUMBER:"; done
keys ws1 130 Enter
keys ws2 141 Enter
for s in ws1 ws2; do wait_for $s "TOTAL TODAYS CHARGES"; done
keys ws1 Tab Tab Tab 01110 Enter
keys ws2 Tab Tab Tab 00110 Enter
wait_for ws1 "PROPHYLAXIS - ADULT"
wait_for ws2 "PERIODIC ORAL EXAM"
# Both finish together.
tmux -L "$sock" send-keys -t ws1 F4 \; send-keys -t ws2 F4
for s in ws1 ws2; do wait_for $s "LOCATE BY CHART NUMBER"; done
grep -q "PROPHYLAXIS - ADULT" "$work/ws1/LPT1.PRN" || fail "ws1's statement"
grep -q "PERIODIC ORAL EXAM" "$work/ws2/LPT1.PRN" || fail "ws2's statement"
"$bin/orvfile" dump ARTRANS.DAT > "$work/queue.txt"
grep -q "^000130${today}1000130" "$work/queue.txt" || fail "ws1's charge not queued"
grep -q "^000140${today}1000141" "$work/queue.txt" || fail "ws2's charge not queued"

# The posting run, as a night job: no terminal.
"$bin/KLV03014" </dev/null >"$work/posting.txt" 2>&1 || { cat "$work/posting.txt"; fail "posting run"; }
[ "$("$bin/orvfile" dump ARTRANS.DAT)" = "000000000000                     " ] || fail "queue not emptied"
"$bin/orvfile" dump "HISTRY$year.DAT" > "$work/after.txt"
[ "$(grep -c "^000130${today}1..000130" "$work/after.txt")" -eq \
  "$(( $(grep -c "^000130${today}1..000130" "$work/before.txt" || true) + 1 ))" ] || fail "ws1's charge not posted once"
[ "$(grep -c "^000140${today}1..000141" "$work/after.txt")" -eq \
  "$(( $(grep -c "^000140${today}1..000141" "$work/before.txt" || true) + 1 ))" ] || fail "ws2's charge not posted once"

# The history program on the first workstation shows the charge.
keys ws1 Escape
wait_for ws1 "MAIN  MENU"
tmux -L "$sock" kill-session -t ws1
tmux -L "$sock" new-session -d -s ws1 -x 80 -y 24 \
    "cd $work/ws1 && env PATH=$bin:\$PATH TERM=xterm LANG=C.UTF-8 KLV03015; echo EXITED \$?; read -r _"
wait_for ws1 "HISTORY DISPLAY AND PRINT"
keys ws1 2 Enter
wait_for ws1 "CHART NUMBER:"
keys ws1 130 Enter
wait_for ws1 "YEAR TO PROCESS"
keys ws1 Tab "$year" Enter
wait_for ws1 "BILLING NAME LEE, ANNA"
wait_for ws1 "PROPHYLAXIS - ADULT"
"$bin/orvfile" check >/dev/null || fail "the practice is not sound after the road"
# Both backups of the installer's guide: orvfile's checked folder, and the server's own.
"$bin/orvfile" backup "$work/backup" >/dev/null || fail "backup from the database"
ORVANTIC_DATABASE="" "$bin/orvfile" check "$work/backup" >/dev/null || fail "the backup does not check"
pg_dump -h "$server" -U orvtest -n "$schema" orvantic > "$work/schema.sql" || fail "pg_dump"
grep -q "HISTRY$year.DAT" "$work/schema.sql" || fail "pg_dump lacks the history"
# The kept copy of ws1's statement goes with the practice: reprinted from
# the backup and from a folder copy of the database, it is what ws1 printed.
(cd "$work/backup" && ORVANTIC_DATABASE="" ORVANTIC_LPT1="$work/from-backup.prn" \
    "$bin/orvfile" reprint --chart 130 >/dev/null) || fail "reprint from the backup"
cmp -s "$work/from-backup.prn" "$work/ws1/LPT1.PRN" || fail "the backup's kept copy differs"
"$bin/orvfile" copy-practice "$ORVANTIC_DATABASE" "$work/copy" || fail "copy-practice to a folder"
(cd "$work/copy" && ORVANTIC_DATABASE="" ORVANTIC_LPT1="$work/from-copy.prn" \
    "$bin/orvfile" reprint --chart 130 >/dev/null) || fail "reprint from the folder copy"
cmp -s "$work/from-copy.prn" "$work/ws1/LPT1.PRN" || fail "the folder copy's kept copy differs"
echo "1 passed, 0 failed"
