#!/usr/bin/env bash
# A walkout in a real terminal whose COMMIT's answer never comes back. On a
# server of this test's own, the queue's transactions wait at their commit
# for a synchronous standby that does not exist: committed on the server,
# not yet answered. The server process is then ended, so the answer is
# lost as a dropped connection loses it. The walkout asks the server again
# and says the visit is queued; when its login may no longer connect, it
# says the visit may or may not be queued and names orvfile daysheet,
# which shows it queued. Neither time is the visit sent twice.
set -euo pipefail
bin=$(cd "$1" && pwd)
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
# A server of its own: what it is made to do to commits would stall every
# other test's.
server=$("$scripts/test-database" start)
schema="lost_$$"
owner="host=$server dbname=orvantic user=orvtest options='-csearch_path=$schema'"
clerk="host=$server dbname=orvantic user=clerk options='-csearch_path=$schema'"
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    "$scripts/test-database" stop "$server"
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
# The owner's statements commit at once, standby or not.
sql() { PGOPTIONS="-c synchronous_commit=local" psql -X -q -At -h "$server" -U orvtest -d orvantic -c "$1"; }
# Waits (bounded) until the clerk's queue write is committed on the server
# and waiting for its standby; answers the server process's id.
committed_unanswered() {
    for _ in $(seq 1 200); do
        pid=$(sql "SELECT pid FROM pg_stat_activity WHERE usename = 'clerk' AND wait_event = 'SyncRep'")
        [ -n "$pid" ] && { echo "$pid"; return 0; }
        read -rt 0.05 <> <(:) || true
    done
    fail "the clerk's commit never waited for its standby"
}
today=$(date +%y%m%d)
queued() { ORVANTIC_DATABASE="$owner" "$bin/orvfile" dump ARTRANS.DAT | grep -c "^000130${today}100013001110" || true; }

mkdir -p "$work/office" "$work/desk" && cd "$work/office"
ORVANTIC_DATABASE="" "$bin/orvfile" demo "$work/folder" >/dev/null
ORVANTIC_DATABASE="$owner" "$bin/orvfile" copy-practice "$work/folder" "$owner" >/dev/null
ORVANTIC_DATABASE="$owner" "$bin/orvfile" roles desk posting >/dev/null
sql "CREATE ROLE clerk LOGIN IN ROLE desk"
# Every commit answers at once, but the queue's: a row added to ARTRANS.DAT
# makes its transaction wait for the standby named below, which never comes.
sql "ALTER ROLE clerk SET synchronous_commit = local"
sql "CREATE FUNCTION $schema.wait_for_standby() RETURNS trigger LANGUAGE plpgsql AS
     \$\$BEGIN PERFORM set_config('synchronous_commit', 'on', true); RETURN NEW; END\$\$"
sql "CREATE TRIGGER wait_for_standby BEFORE INSERT ON $schema.\"ARTRANS.DAT\"
     FOR EACH ROW EXECUTE FUNCTION $schema.wait_for_standby()"
sql "ALTER SYSTEM SET synchronous_standby_names = 'nobody'"
sql "SELECT pg_reload_conf()" >/dev/null

# One walkout of LEE ANNA (000130): a prophylaxis, F4.
walkout() {
    tmux -L "$sock" kill-session -t e2e 2>/dev/null || true
    tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 \
        "cd $work/desk && env PATH=$bin:\$PATH TERM=xterm LANG=C.UTF-8 ORVANTIC_DATABASE=\"$clerk\" KLV03016; echo EXITED \$?; read -r _"
    wait_for "LOCATE BY CHART NUMBER"
    keys 2 Enter
    wait_for "CHART NUMBER:"
    keys 130 Enter
    wait_for "TOTAL TODAYS CHARGES"
    keys Tab Tab Tab 01110 Enter
    wait_for "PROPHYLAXIS - ADULT"
    keys F4
}
# The report's closing lines exactly as the clerk reads them.
told() {
    local screen
    screen=$(tmux -L "$sock" capture-pane -p -t e2e)
    while IFS= read -r line; do
        grep -qxF -- "$line" <<<"$screen" || fail "the report lacks the line: $line"
    done
}

# 1. The answer is lost; the server, asked again, says it landed.
walkout
pid=$(committed_unanswered)
sql "SELECT pg_terminate_backend($pid, 10000)" >/dev/null
wait_for "PRESS ANY KEY TO CONTINUE"
told <<'EOF'
FILE ERROR ON ARTRANS.DAT, STATUS 30
THE STATEMENT WAS PRINTED. THE VISIT'S TRANSACTIONS ARE QUEUED: DO NOT ENTER
THIS WALKOUT AGAIN.
EOF
[ "$(queued)" = 1 ] || fail "the visit should be queued once, not $(queued) times"
keys Enter
wait_for "LOCATE BY CHART NUMBER"
grep -q "PROPHYLAXIS - ADULT" "$work/desk/LPT1.PRN" || fail "the statement was not printed"

# 2. The answer is lost and the clerk's login may no longer connect: the
#    walkout cannot ask, says so, and points at the day sheet.
walkout
pid=$(committed_unanswered)
sql "ALTER ROLE clerk NOLOGIN"
sql "SELECT pg_terminate_backend($pid, 10000)" >/dev/null
wait_for "PRESS ANY KEY TO CONTINUE"
told <<'EOF'
THE STATEMENT WAS PRINTED. THE VISIT'S TRANSACTIONS MAY OR MAY NOT BE QUEUED:
BEFORE ENTERING THIS WALKOUT AGAIN, ASK THE OFFICE WHETHER THE DAY'S QUEUE HOLDS
THEM (orvfile daysheet).
EOF
[ "$(queued)" = 2 ] || fail "the second visit should be queued once: $(queued) in all"
sql "ALTER ROLE clerk LOGIN"
# Where the report sends the clerk: both visits listed as queued, by the
# office's login.
sheet=$(ORVANTIC_DATABASE="$owner" "$bin/orvfile" daysheet)
[ "$(grep -c "000130.*01110.*queued" <<<"$sheet")" = 2 ] || fail "the day sheet: $sheet"
sql "ALTER SYSTEM RESET synchronous_standby_names"
sql "SELECT pg_reload_conf()" >/dev/null
echo "1 passed, 0 failed"
