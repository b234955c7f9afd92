#!/usr/bin/env bash
# Two front-desk clerks on one practice server: two Unix users, each with a
# workstation folder of their own and a database login of their own, made
# members of the roles `orvfile roles` grants (A the front desk's, B, who
# also closes the day, the front desk's and the posting role's), as the
# the installer's guide sets a practice server up. They take
# turns at walkouts in real terminals; B runs the posting runs. Every
# transaction is queued and posted once; A's login can neither run a
# posting run nor change or delete a posted entry; each reprints the
# other's statement from the kept copies. Needs root to make the users.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
require_root "making two Unix users"
src=$(cd "$1" && pwd)
results=${2:-}
work=$(mktemp -d)
tag="$$"
ua="orvda$tag"
ub="orvdb$tag"
use_test_server
schema="e2e_two_$tag"
desk="desk_$tag"
posting="posting_$tag"
# A setting under a login: the practice's schema on the server's socket.
setting() { echo "host=$server dbname=orvantic user=$1 options='-csearch_path=$schema'"; }
owner=$(setting orvtest)
sql() { psql -X -q -v ON_ERROR_STOP=1 -h "$server" -U orvtest -d orvantic -c "$1" >/dev/null; }
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    psql -X -q -h "$server" -U orvtest -d orvantic \
        -c "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true
    for role in "$ua" "$ub" "$desk" "$posting"; do
        psql -X -q -h "$server" -U orvtest -d orvantic \
            -c "DROP OWNED BY $role; DROP ROLE IF EXISTS $role" >/dev/null 2>&1 || true
    done
    userdel "$ua" 2>/dev/null || true
    userdel "$ub" 2>/dev/null || true
    stop_own_server
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

useradd -M -N -g users -s /bin/sh "$ua"
useradd -M -N -g users -s /bin/sh "$ub"
chmod 755 "$work"
install -d -m 755 "$work/bin"
install -m 755 "$src"/KLV03000 "$src"/KLV03014 "$src"/KLV03015 "$src"/KLV03016 "$src"/orvfile "$work/bin"
# Each clerk's workstation folder (the printer file, the sort's work).
install -d -o "$ua" -m 700 "$work/ws-$ua"
install -d -o "$ub" -m 700 "$work/ws-$ub"
install -d -m 1777 "$work/logs"

# The practice server as the installer's guide sets it up: the practice copied in by
# its owner, the two working roles, a login of each clerk's own in one.
ORVANTIC_DATABASE="" "$work/bin/orvfile" demo "$work/folder" >/dev/null
ORVANTIC_DATABASE="$owner" "$work/bin/orvfile" copy-practice "$work/folder" "$owner" >/dev/null
ORVANTIC_DATABASE="$owner" "$work/bin/orvfile" roles "$desk" "$posting" >/dev/null
sql "CREATE ROLE $ua LOGIN IN ROLE $desk"
sql "CREATE ROLE $ub LOGIN IN ROLE $desk, $posting"

# A command as a clerk, in the clerk's workstation folder, on the clerk's
# own login.
as() {
    local user=$1
    shift
    runuser -u "$user" -- env HOME="$work/ws-$user" PATH="$work/bin:/usr/bin:/bin" TERM=xterm \
        ORVANTIC_DATABASE="$(setting "$user")" ASAN_OPTIONS=verify_asan_link_order=0 \
        sh -c "cd '$work/ws-$user' && $*"
}
owner_dump() { ORVANTIC_DATABASE="$owner" "$work/bin/orvfile" dump "$1"; }

# A walkout by a clerk on a given day in a terminal of its own: chart,
# procedure; F4 queues it.
walkout() {
    local user=$1 day=$2 chart=$3 procedure=$4 term=$5
    # A tmux server of each walkout's own: a new session on the socket of
    # one just killed can meet it still exiting.
    tmux -L "$sock" kill-server 2>/dev/null || true
    walkouts=$((${walkouts:-0} + 1))
    sock="orv-e2e-db-$tag-$walkouts"
    tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 \
        "runuser -u $user -- env HOME=$work/ws-$user PATH=$work/bin:/usr/bin:/bin TERM=$term \
         ORVANTIC_DATABASE=\"$(setting "$user")\" ASAN_OPTIONS=verify_asan_link_order=0 \
         sh -c \"cd $work/ws-$user && LD_PRELOAD=$libfaketime FAKETIME='@$day 10:00:00' FAKETIME_DONT_FAKE_MONOTONIC=1 KLV03016\"; echo EXITED \$?; read -r _"
    one_charge_walkout "$chart" "$procedure"
}

post() {
    as "$1" "LD_PRELOAD=$libfaketime FAKETIME='@$2 22:00:00' FAKETIME_DONT_FAKE_MONOTONIC=1 KLV03014 </dev/null >>'$work/logs/posting-$1.log' 2>&1"
}

# How many times a charge (account, date, type 1, patient, procedure) is
# in the year's history and in the queue.
posted_count() {
    owner_dump "HISTRY$1.DAT" | cut -c1-13,16-26 | grep -c "^$2\$" || true
}
queued_count() {
    owner_dump ARTRANS.DAT | cut -c1-24 | grep -c "^$1\$" || true
}
charge() { echo "$1$2""1$1$3"; }

charges=("$(charge 000123 260615 01110)" "$(charge 000130 260615 00110)"
    "$(charge 000150 260616 02140)" "$(charge 000123 260616 00110)")
declare -A before
for key in "${charges[@]}"; do before[$key]=$(posted_count 26 "$key"); done

walkout "$ua" 2026-06-15 123 01110 xterm
walkout "$ub" 2026-06-15 130 00110 screen
[ "$(queued_count "${charges[0]}")" = 1 ] || fail "A's walkout not queued once"
[ "$(queued_count "${charges[1]}")" = 1 ] || fail "B's walkout not queued once"

# A's login is the front desk's: its posting run is refused and changes
# nothing; it cannot change, delete or add a posted entry, nor take the queue.
queue_before=$(owner_dump ARTRANS.DAT)
history_before=$(owner_dump HISTRY26.DAT)
if post "$ua" 2026-06-15; then fail "a posting run under the front desk's login succeeded"; fi
grep -q "permission denied" "$work/logs/posting-$ua.log" ||
    fail "the refused posting run did not say why: $(cat "$work/logs/posting-$ua.log")"
# The same login reads history: what is refused below is refused for
# what it is, not for a login that cannot reach the server.
printf 'SELECT count(*) FROM %s;\n' "$schema.\"HISTRY26.DAT\"" >"$work/logs/statement.sql"
chmod 644 "$work/logs/statement.sql"
as "$ua" "psql -X -q -v ON_ERROR_STOP=1 -h '$server' -d orvantic -f '$work/logs/statement.sql' >/dev/null" ||
    fail "the front desk's login cannot read history"
for statement in "UPDATE $schema.\"HISTRY26.DAT\" SET record = record" \
    "DELETE FROM $schema.\"HISTRY26.DAT\"" \
    "INSERT INTO $schema.\"HISTRY26.DAT\" VALUES ('x', 'x')" \
    "DELETE FROM $schema.\"ARTRANS.DAT\"" \
    "DROP TABLE $schema.\"HISTRY26.DAT\""; do
    printf '%s;\n' "$statement" >"$work/logs/statement.sql"
    chmod 644 "$work/logs/statement.sql"
    if as "$ua" "psql -X -q -v ON_ERROR_STOP=1 -h '$server' -d orvantic -f '$work/logs/statement.sql' >/dev/null 2>&1"; then
        fail "the front desk's login may: $statement"
    fi
done
owner_dump HISTRY26.DAT >"$work/h26.txt"
if as "$ua" "orvfile load HISTRY26.DAT <'$work/h26.txt' >/dev/null 2>&1"; then
    fail "the front desk's login replaced a history file"
fi
[ "$(owner_dump ARTRANS.DAT)" = "$queue_before" ] || fail "the queue changed under the front desk's login"
[ "$(owner_dump HISTRY26.DAT)" = "$history_before" ] || fail "history changed under the front desk's login"

# B posts; A's walkouts after it wait in the queue for B's next run.
post "$ub" 2026-06-15 || fail "B's posting run: $(cat "$work/logs/posting-$ub.log")"
[ "$(owner_dump ARTRANS.DAT)" = "000000000000                     " ] || fail "B's run left the queue"
walkout "$ua" 2026-06-16 150 02140 xterm
walkout "$ub" 2026-06-16 123 00110 screen
[ "$(queued_count "${charges[2]}")" = 1 ] || fail "A's walkout after B's posting not queued once"
post "$ub" 2026-06-16 || fail "B's second posting run: $(cat "$work/logs/posting-$ub.log")"

for key in "${charges[@]}"; do
    n=$(($(posted_count 26 "$key") - ${before[$key]:-0}))
    [ "$n" = 1 ] || fail "transaction $key posted $n times"
done
[ "$(queued_count "${charges[0]}")" = 0 ] || fail "a posted charge is still queued"

# Each clerk's statements are kept on the server; each reprints the other's.
as "$ub" "ORVANTIC_LPT1='|cat >/dev/null' orvfile reprint --chart 123 >/dev/null" ||
    fail "B cannot reprint A's statement"
as "$ua" "ORVANTIC_LPT1='|cat >/dev/null' orvfile reprint --chart 130 >/dev/null" ||
    fail "A cannot reprint B's statement"
ORVANTIC_DATABASE="$owner" "$work/bin/orvfile" check >/dev/null || fail "the practice is not sound"
if [ -n "$results" ]; then
    mkdir -p "$results"
    printf '%s\t1\t0\t0\t%s\n' \
        "on a database: two clerks (Unix users, a login each in the front-desk and posting roles) taking turns: walkouts, posting" \
        "each transaction posted once; the front desk's login cannot post or change history" \
        >"$results/two-clerks-on-a-database.txt"
fi
echo "1 passed, 0 failed"
