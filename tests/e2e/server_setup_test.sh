#!/usr/bin/env bash
# The practice server of the installer's guide, set up exactly as its
# steps 2 and 3 are written, on a fresh server of the test's own: the lines
# are read out of the guide and run, the superuser's through the server's own superuser
# (`sudo -u postgres` is the one word changed), the owner's as the owner,
# who is an ordinary login. Then the front desk's login attacks the queue
# as fault 1 did (a row numbered where the next walkout's goes) and is
# refused; a walkout in a real terminal queues its visit; a queue that
# refuses a visit anyway (a trigger of the test's own answering "number
# taken") has the walkout print the statement and say the visit was not
# queued; the night's login posts; the owner's check and backup pass.
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
guide="$here/../../doc/installer.md"
# shellcheck source=lib.sh
source "$here/lib.sh"
scratch_and_server
# In /tmp, so that its socket's path, which the report quotes, always has
# the same length and the report wraps the same way.
server=$(TMPDIR=/tmp "$test_database" start)
trap 'end_session; tmux -L "$sock" kill-server 2>/dev/null || true; "$test_database" stop "$server"; [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"' EXIT
su_env=(env PGHOST="$server" PGUSER=orvtest)
fixed=(env LD_PRELOAD="$libfaketime" FAKETIME="@2026-03-16 10:00:00"
       FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0)
"${fixed[@]}" "$bin/orvfile" demo "$work/practice" >/dev/null

# Steps 2 and 3 of "A practice server", as written.
awk '/^## 8\. A practice server/ {on = 1} on && /^4\. / {exit} on' "$guide" |
    grep -E '^       (sudo -u postgres |export ORVANTIC_DATABASE=|orvfile )' |
    sed -e 's/^ *//' >"$work/steps.txt"
[ "$(grep -c '^sudo -u postgres ' "$work/steps.txt")" -ge 3 ] || fail "the guide's superuser step is not there"
grep -q '^orvfile roles ' "$work/steps.txt" || fail "the guide's owner step is not there"
while IFS= read -r step; do
    step=${step//host=server/host=$server}
    step=${step//\/srv\/practice/$work/practice}
    if [[ $step == "sudo -u postgres "* ]]; then
        # Each password asked twice, answered from standard input (no
        # terminal to ask on).
        printf 'secret\nsecret\n' | setsid "${su_env[@]}" bash -c "${step#sudo -u postgres }" >/dev/null ||
            fail "the superuser's step failed: $step"
    else
        PATH="$bin:$PATH" eval "$step" >"$work/step.out" 2>&1 ||
            fail "the owner's step failed: $step: $(cat "$work/step.out")"
    fi
done <"$work/steps.txt"
# The owner holds nothing the superuser's step did not give it.
[ "$(psql -X -A -t -h "$server" -U orvtest -d practice -c \
    "SELECT rolsuper OR rolcreaterole OR rolcreatedb FROM pg_roles WHERE rolname = 'smith_owner'")" = f ] ||
    fail "the owner is more than an ordinary login"

setting() { echo "host=$server dbname=practice user=$1 options='-csearch_path=smith'"; }
owner=$(setting smith_owner)
as_su() { psql -X -q -v ON_ERROR_STOP=1 -h "$server" -U orvtest -d practice -c "$1" >/dev/null; }
queued() { ORVANTIC_DATABASE="$owner" "$bin/orvfile" dump ARTRANS.DAT | grep -c "^000130260316" || true; }

# Fault 1 again, as the front desk's login: a queue row under the number
# the next walkout would take. The server refuses it.
next=$(psql -X -A -t -h "$server" -U orvtest -d practice -c \
    "SELECT coalesce(pg_sequence_last_value(pg_get_serial_sequence('smith.\"ARTRANS.DAT\"', 'n')::regclass), 0) + 1")
if psql -X -q -h "$server" -U anna -d practice -c \
    "INSERT INTO smith.\"ARTRANS.DAT\"(n, record) OVERRIDING SYSTEM VALUE VALUES ($next, convert_to('000130260316100013000110000012000 ', 'UTF8'))" \
    >/dev/null 2>&1; then
    fail "the front desk's login numbered a queue row itself"
fi

# A walkout by the front desk's login in a real terminal queues its visit.
# The desk's printer is a command, as a practice's CUPS queue is.
mkdir -p "$work/desk"
: >"$work/desk/printed.txt"
clerk=(env ORVANTIC_DATABASE="$(setting anna)" PATH="$bin:$PATH"
       ORVANTIC_LPT1="|cat >>$work/desk/printed.txt")
walkout() {
    local term=$1 lang=$2
    end_session
    tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 -c "$work/desk" \
        "$(printf '%q ' "${fixed[@]}" "${clerk[@]}" TERM="$term" LANG="$lang" LC_ALL="$lang" KLV03016); echo EXITED \$?; read -r _"
    wait_for "LOCATE BY"
    keys 2 Enter
    wait_for "CHART NUMBER:"
    keys 130 Enter
    wait_for "TOTAL TODAYS CHARGES"
    keys Tab Tab Tab 00110 Enter
    wait_for "PERIODIC ORAL EXAM"
    keys F4
}
walkout xterm-256color C.UTF-8
wait_for "LOCATE BY CHART NUMBER"
keys Escape
wait_for "MAIN  MENU"
keys Escape
wait_for "EXITED 0"
[ "$(queued)" = 1 ] || fail "the front desk's walkout was not queued once"
grep -q "PERIODIC ORAL EXAM" "$work/desk/printed.txt" || fail "the statement did not reach the printer command"

# The queue refusing the next visit with a key already taken (status 22):
# the statement prints, and the clerk is told the visit is not queued.
as_su "CREATE FUNCTION smith.refuse() RETURNS trigger LANGUAGE plpgsql AS \$\$ BEGIN RAISE EXCEPTION 'duplicate key value violates unique constraint' USING ERRCODE = 'unique_violation'; END \$\$; CREATE TRIGGER refuse BEFORE INSERT ON smith.\"ARTRANS.DAT\" FOR EACH ROW EXECUTE FUNCTION smith.refuse()"
printed_before=$(wc -c <"$work/desk/printed.txt")
walkout screen C
told=$(settled "PRESS ANY KEY TO CONTINUE" | sed "s|$server|/tmp/orv-pg-XXXXXX|g")
diff -u <(cat <<'EOF'









          CREATING POSTING TRANSACTIONS







FILE ERROR ON ARTRANS.DAT, STATUS 22
database host=/tmp/orv-pg-XXXXXX:5432 dbname=practice schema=smith: write
ARTRANS.DAT: ERROR: duplicate key value violates unique constraint CONTEXT:
PL/pgSQL function refuse() line 1 at RAISE
THE STATEMENT WAS PRINTED, BUT THE VISIT'S TRANSACTIONS WERE NOT QUEUED: ENTER
THE WALKOUT AGAIN.
 PRESS ANY KEY TO CONTINUE
EOF
) <(printf '%s\n' "$told") || fail "the screen of the refused visit"
[ "$(wc -c <"$work/desk/printed.txt")" -gt "$printed_before" ] || fail "the statement of the refused visit did not print"
keys Enter
wait_for "LOCATE BY CHART NUMBER"
keys Escape
wait_for "MAIN  MENU"
keys Escape
wait_for "EXITED 0"
[ "$(queued)" = 1 ] || fail "the refused visit is in the queue after all"
as_su "DROP TRIGGER refuse ON smith.\"ARTRANS.DAT\""

# The night's login posts; the owner's check and backup pass.
mkdir -p "$work/night"
(cd "$work/night" && "${fixed[@]}" env ORVANTIC_DATABASE="$(setting night)" "$bin/KLV03014" </dev/null \
    >"$work/night.log" 2>&1) || fail "the night's posting run: $(cat "$work/night.log")"
[ "$(queued)" = 0 ] || fail "the night's run left the visit queued"
ORVANTIC_DATABASE="$owner" "$bin/orvfile" check >"$work/check.txt" || fail "check: $(cat "$work/check.txt")"
ORVANTIC_DATABASE="$owner" "$bin/orvfile" backup "$work/backup" >/dev/null || fail "the owner's backup"
"$bin/orvfile" check "$work/backup" >/dev/null || fail "the backup does not check"
echo "1 passed, 0 failed"
