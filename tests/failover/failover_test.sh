#!/usr/bin/env bash
# The practice server failing over under load. A formation of the test's
# own (scripts/test-formation: a monitor, a primary and its synchronous
# standby); four workstations in tmux make walkouts in a loop on one
# practice while the night's posting run of 100,000 transactions runs on
# another; in each round the primary is lost at a random instant:
#
#   1. kill -9 of the primary's server and of its keeper (so that the
#      keeper cannot restart it in place and the monitor must promote);
#   2. a planned failover (pg_autoctl perform failover), the killed node
#      having come back as the standby first;
#   3. kill -9 again, and the killed node started again during the round,
#      back as the standby of the node that took over;
#   4. the primary frozen (kill -STOP of every process of it) until the
#      standby is promoted and 15 s more, then thawed.
#
# After each round: every walkout that said queued is posted exactly once,
# none that said not queued is; the posting run, rerun as the nightly job
# does until it succeeds, equals an uninterrupted run on a single server;
# orvfile check passes on the new primary (the journal's control totals
# among its checks). Then: check and export run on the standby, a load on
# the primary, and a posting run started right after the primary's loss
# waits for the new one, says so, and runs. The figures go to the
# reliability table's notes and to standard output.
#
#   failover_test.sh BIN [RESULTS]    RESULTS: the fault notes' folder
set -euo pipefail
bin=$(cd "$1" && pwd)
results=${2:-$bin/../fault-results}
mkdir -p "$results"
results=$(cd "$results" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
work=$(mktemp -d)
sock="orv-failover-$$"
formation=""
single=""
transactions=${ORV_FAILOVER_TRANSACTIONS:-100000}
cleanup() {
    touch "$work/stop"
    tmux -L "$sock" kill-server 2>/dev/null || true
    [ -n "$formation" ] && "$scripts/test-formation" stop "$formation"
    [ -n "$single" ] && "$scripts/test-database" stop "$single"
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for n in 1 2 3 4; do
        echo "--- screen of ws$n"
        tmux -L "$sock" capture-pane -p -t "ws$n" 2>/dev/null || true
    done
    [ -n "$formation" ] && "$scripts/test-formation" state "$formation" || true
    exit 1
}
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
pause() { read -rt "$1" <> <(:) || true; }
# A session that is gone shows nothing.
screen_of() { { tmux -L "$sock" capture-pane -p -t "$1" 2>/dev/null || true; } | tr '\n' ' ' | tr -s ' '; }

# A formation's start on a loaded machine now and then loses its standby's
# first start; a second start is a new formation.
formation=$("$scripts/test-formation" start 2>"$work/formation.log") ||
    formation=$("$scripts/test-formation" start 2>>"$work/formation.log") ||
    { tail -40 "$work/formation.log"; fail "the formation did not start"; }
single=$("$scripts/test-database" start)
nodes=$("$scripts/test-formation" url "$formation")
walk="$nodes options='-csearch_path=fo_walk'"
year=$(date +%y)
today=$(date +%y%m%d)

# Practice W takes the walkouts; each round's posting run has a practice
# of its own, made from the same folder with the same queue, and so has
# the uninterrupted run on the single server.
ORVANTIC_DATABASE="" "$bin/orvfile" demo "$work/folder" >/dev/null
# The demo's account holders: each files under its own chart number.
(cd "$work/folder" && ORVANTIC_DATABASE="" "$bin/orvfile" export "HISTRY$year.DAT" --csv) |
    awk -F, 'NR > 1 { print $1 }' | sort -u >"$work/holders.txt"
holders=$(wc -l <"$work/holders.txt")
[ "$holders" -ge 10 ] || fail "the demo practice has $holders account holders"
awk -v n="$transactions" -v yy="$year" 'NR == FNR { holder[h++] = $1; next } END {
    print "000000000000                     "
    for (i = 0; i < n; i++) {
        d = int(i / h) % 336
        printf "%s%s%02d%02d1%s01110%08d \n", holder[i % h], yy, 1 + int(d / 28), 1 + d % 28,
               holder[i % h], 1000 + i % 5000
    }
}' "$work/holders.txt" /dev/null >"$work/queue.txt"
mkdir -p "$work/office" && cd "$work/office"
practice() {  # SETTING: the demo practice with the night's queue
    "$bin/orvfile" copy-practice "$work/folder" "$1" >/dev/null
    ORVANTIC_DATABASE="$1" "$bin/orvfile" load ARTRANS.DAT <"$work/queue.txt" >/dev/null
}
history_of() {  # SETTING
    ORVANTIC_DATABASE="$1" "$bin/orvfile" dump "HISTRY$year.DAT"
}
ORVANTIC_DATABASE="" "$bin/orvfile" copy-practice "$work/folder" "$walk" >/dev/null
# The uninterrupted run, and what a formation costs a run: paired runs of
# the same queue, on the single server and on the formation in turn.
timed_run() {  # SETTING LOG: the run's seconds
    local started
    started=$(now)
    ORVANTIC_DATABASE="$1" "$bin/KLV03014" </dev/null >"$2" 2>&1 || { cat "$2"; fail "a run on $1"; }
    seconds "$started" "$(now)"
}
paired=""
for pair in 1 2 3; do
    reference="host=$single dbname=orvantic user=orvtest options='-csearch_path=fo_reference_$pair'"
    practice "$reference"
    practice "$nodes options='-csearch_path=fo_paired_$pair'"
    on_single=$(timed_run "$reference" "$work/reference.log")
    on_formation=$(timed_run "$nodes options='-csearch_path=fo_paired_$pair'" "$work/paired.log")
    paired="$paired ${on_single}/${on_formation}"
done
history_of "$reference" >"$work/reference.txt"
echo "posting runs of $transactions, single server / formation (s):$paired"

# One workstation: a walkout after another, each a fresh KLV03016 in its
# tmux session, a charge of an amount no other walkout has; each outcome
# as the clerk read it: queued (the next patient's screen, or a report
# saying so), notqueued, unknown (may or may not), or none (stopped
# before F4, so nothing was claimed), with the F4's instant and the
# outcome's.
workstation() {
    local n=$1 round=$2 s="ws$1" i=0 amount chart t0 text outcome
    mkdir -p "$work/$s"
    while [ ! -e "$work/stop" ]; do
        i=$((i + 1))
        amount="$round$n$(printf %03d "$i").00"
        # The account holders in turn: one account takes at most 99
        # entries of a kind a day.
        chart=$(sed -n "$(((4 * i + n) % holders + 1))p" "$work/holders.txt")
        tmux -L "$sock" kill-session -t "$s" 2>/dev/null || true
        tmux -L "$sock" new-session -d -s "$s" -x 80 -y 24 \
            "cd $work/$s && env PATH=$bin:\$PATH TERM=xterm LANG=C.UTF-8 ORVANTIC_DATABASE=\"$walk\" KLV03016 2>>$work/$s.err; echo EXITED \$?; read -r _"
        step() {  # TEXT: waits (bounded) for it; false when another screen stands instead
            for _ in $(seq 1 1200); do
                text=$(screen_of "$s")
                [[ "$text" == *"$1"* ]] && return 0
                [[ "$text" == *"EXITED"* || "$text" == *"PRESS ANY KEY"* ]] && return 1
                pause 0.05
            done
            return 1
        }
        if ! step "LOCATE BY CHART NUMBER"; then echo "$amount none" >>"$work/$s.outcomes"; continue; fi
        tmux -L "$sock" send-keys -t "$s" 2 Enter
        step "CHART NUMBER:" || { echo "$amount none" >>"$work/$s.outcomes"; continue; }
        tmux -L "$sock" send-keys -t "$s" "$chart" Enter
        step "TOTAL TODAYS CHARGES" || { echo "$amount none" >>"$work/$s.outcomes"; continue; }
        tmux -L "$sock" send-keys -t "$s" Tab Tab Tab 01110 Tab "$amount" Enter
        step "PROPHYLAXIS - ADULT" || { echo "$amount none" >>"$work/$s.outcomes"; continue; }
        # The clerk reads the total to the patient before F4: a loss in
        # between finds the walkout typed on a connection that is gone.
        pause 2
        t0=$(now)
        tmux -L "$sock" send-keys -t "$s" F4
        outcome=""
        # Up to five minutes: every wait of the walkout is bounded well
        # inside it.
        for _ in $(seq 1 6000); do
            text=$(screen_of "$s")
            case "$text" in
            *"MAY OR MAY NOT BE QUEUED"*) outcome=unknown ;;
            *"WERE NOT QUEUED"*) outcome=notqueued ;;
            *"ARE QUEUED"*) outcome=queued ;;
            *"LOCATE BY CHART NUMBER"*) outcome=queued ;;
            *"EXITED"*) outcome=notqueued ;;
            esac
            [ -n "$outcome" ] && break
            [[ "$text" == *"WAITING FOR THE PRACTICE SERVER"* ]] && touch "$work/$s.waited"
            pause 0.05
        done
        [ -n "$outcome" ] || outcome=hung
        echo "$amount $outcome $t0 $(now)" >>"$work/$s.outcomes"
        # The next patient steps up to the desk.
        pause 0.5
    done
}

# The posting run as the installer's guide's nightly line runs it on a
# formation (section 9): the line itself, its five cron fields dropped,
# with the test's setting, log and a shorter pause between tries.
guide="$here/../../doc/installer.md"
nightly_line=$(awk '/^## 9\. / {on = 1} on && /^ +30 22 \* \* 1-6 +for try/ {print; exit}' "$guide" |
    sed -E 's/^ *([^ ]+ +){5}//')
[ -n "$nightly_line" ] || fail "the guide's nightly line on a formation is not there"
nightly() {  # SETTING LOG
    local line=${nightly_line//sleep 60/sleep 5}
    line=$(printf '%s' "$line" | sed -E "s|ORVANTIC_DATABASE=\"[^\"]*\"|ORVANTIC_DATABASE=\"\$SETTING\"|; s|2>>KLV03014-nightly.log|2>>\"\$LOG\"|")
    SETTING="$1" LOG="$2" PATH="$bin:$PATH" bash -c "$line" >>"$2"
    # The line ends well whether or not a try did: the last try's log says.
    tail -1 "$2" | grep -q "KLV03014: .* 0 left queued"
}

# Every walkout that said queued in the history once, none that said not
# queued, unknown ones at most once; W's queue posted first.
check_walkouts() {  # ROUND
    local round=$1
    nightly "$walk" "$work/walk-posting.log" || fail "round $round: W's posting run"
    ORVANTIC_DATABASE="$walk" "$bin/orvfile" export "HISTRY$year.DAT" --csv >"$work/walk.csv"
    lost=0 doubled=0 queued=0 notqueued=0 unknown=0 none=0
    for n in 1 2 3 4; do
        while read -r amount outcome _; do
            held=$(grep -c ",$amount," "$work/walk.csv" || true)
            case $outcome in
            queued) queued=$((queued + 1)); [ "$held" -lt 1 ] && lost=$((lost + 1)) ;;
            notqueued) notqueued=$((notqueued + 1)) ;;
            unknown) unknown=$((unknown + 1)) ;;
            none) none=$((none + 1)) ;;
            hung) fail "round $round: a walkout of ws$n never ended ($amount)" ;;
            esac
            [ "$held" -gt 1 ] && doubled=$((doubled + 1))
            [ "$outcome" = notqueued ] && [ "$held" -gt 0 ] &&
                fail "round $round: $amount said not queued and was posted"
        done <"$work/ws$n.outcomes"
    done
    [ "$lost" -eq 0 ] || fail "round $round: $lost walkouts said queued and are not posted"
    [ "$doubled" -eq 0 ] || fail "round $round: $doubled walkouts posted twice"
    [ "$queued" -gt 0 ] || fail "round $round: no walkout queued"
}

# The first walkout queued after the loss, and the longest F4 of the
# round (from F4 to its outcome on the screen).
figures() {  # LOSS
    cat "$work"/ws?.outcomes | awk -v loss="$1" '
        $2 == "queued" && $3 >= loss && (first == "" || $4 < first) { first = $4 }
        NF >= 4 && $4 - $3 > longest { longest = $4 - $3 }
        END { printf "%.1f %.1f\n", first == "" ? -1 : first - loss, longest }'
}

note() {  # FAULT TRIES LOST DOUBLED RESULT
    local file
    file=$(printf '%s' "$1" | tr -c '[:alnum:]' '-')
    printf '%s\t%s\t%s\t%s\t%s\n' "$@" >"$results/$file.txt"
}

round() {  # N FAULT-VERB WHAT
    local r=$1 verb=$2 what=$3 post loss posting_rc=0
    post="$nodes options='-csearch_path=fo_post_$r'"
    practice "$post"
    rm -f "$work/stop" "$work"/ws?.outcomes "$work"/ws?.waited
    for n in 1 2 3 4; do workstation "$n" "$r" & done
    pause 3
    started=$(now)
    ORVANTIC_DATABASE="$post" "$bin/KLV03014" </dev/null >"$work/post-$r.log" 2>&1 &
    local run=$!
    # A random instant of the run (on this machine an uninterrupted run
    # takes two to three seconds).
    pause "$(awk -v s=$RANDOM 'BEGIN { printf "%.2f", 0.3 + (s % 150) / 100 }')"
    loss=$(now)
    case $verb in
    kill) killed=$("$scripts/test-formation" kill-primary "$formation") ;;
    failover) "$scripts/test-formation" failover "$formation" ;;
    kill-and-back)
        killed=$("$scripts/test-formation" kill-primary "$formation")
        "$scripts/test-formation" primary "$formation" "$killed" >/dev/null
        "$scripts/test-formation" restart-node "$formation" "$killed"
        ;;
    freeze)
        frozen=$("$scripts/test-formation" freeze-primary "$formation")
        "$scripts/test-formation" primary "$formation" "$frozen" >/dev/null
        pause 15
        "$scripts/test-formation" thaw "$formation"
        ;;
    esac
    wait "$run" || posting_rc=$?
    if [ "$posting_rc" -ne 0 ]; then
        grep -q "host=127.0.0.1:" "$work/post-$r.log" ||
            { cat "$work/post-$r.log"; fail "round $r: the failed run does not name the node"; }
    fi
    nightly "$post" "$work/post-$r.log" || { cat "$work/post-$r.log"; fail "round $r: the reruns"; }
    posting_seconds=$(seconds "$started" "$(now)")
    history_of "$post" >"$work/post-$r.txt"
    cmp -s "$work/reference.txt" "$work/post-$r.txt" ||
        fail "round $r: the posting rerun differs from an uninterrupted run"
    # Walkouts go on a while on the new primary.
    pause 5
    touch "$work/stop"
    wait $(jobs -p) 2>/dev/null || true
    read -r first_again longest_f4 <<<"$(figures "$loss")"
    check_walkouts "$r"
    for setting in "$walk" "$post"; do
        ORVANTIC_DATABASE="$setting" "$bin/orvfile" check >"$work/check-$r.txt" 2>&1 ||
            { cat "$work/check-$r.txt"; fail "round $r: check on the new primary"; }
    done
    waited=$(find "$work" -maxdepth 1 -name 'ws?.waited' | wc -l)
    # A primary lost (not handed over) keeps a clerk at F4 for seconds:
    # the screen says why.
    [ "$verb" = failover ] || [ "$waited" -gt 0 ] ||
        fail "round $r: no screen said WAITING FOR THE PRACTICE SERVER"
    echo "round $r ($what): walkouts queued $queued, not queued $notqueued, unknown $unknown," \
         "stopped before F4 $none; first queued again ${first_again} s after the loss;" \
         "longest F4 ${longest_f4} s; $waited of 4 screens said WAITING FOR THE PRACTICE SERVER;" \
         "posting run from its start to the rerun's end (exit $posting_rc first)" \
         "${posting_seconds} s"
    note "on a formation: $what under 4 walkout loops and a posting run of $transactions" \
        "$((queued + notqueued + unknown))" "$lost" "$doubled" \
        "queued walkouts posted once, none said not queued; posting rerun equals an uninterrupted run; first walkout queued ${first_again} s after, longest F4 ${longest_f4} s"
    # The formation whole again for the next round.
    if [ -n "${killed:-}" ] && [ "$verb" = kill ]; then
        "$scripts/test-formation" restart-node "$formation" "$killed"
    fi
    killed=""
    "$scripts/test-formation" wait "$formation" || fail "round $r: the formation did not come back"
}

round 1 kill "the primary killed (kill -9 of its server and keeper)"
round 2 failover "a planned failover (pg_autoctl perform failover)"
round 3 kill-and-back "the primary killed, then back as the standby"
round 4 freeze "the primary frozen (kill -STOP) past its standby's promotion, then thawed"
# Reports that write nothing are served by the standby; writes by the
# primary. Each report names the node it reached.
primary=$("$scripts/test-formation" primary "$formation")
standby_port=$("$scripts/test-formation" node-url "$formation" $((3 - primary)) | sed -E 's/.* port=([0-9]+).*/\1/')
ORVANTIC_DATABASE="$walk" "$bin/orvfile" check >"$work/standby-check.txt" 2>&1 ||
    { cat "$work/standby-check.txt"; fail "check on the standby"; }
grep -q "host=127.0.0.1:$standby_port " "$work/standby-check.txt" ||
    { cat "$work/standby-check.txt"; fail "check did not run on the standby"; }
ORVANTIC_DATABASE="$walk" "$bin/orvfile" export "HISTRY$year.DAT" --csv >/dev/null ||
    fail "export on the standby"
echo "000000000000                     " | ORVANTIC_DATABASE="$walk" "$bin/orvfile" load ARTRANS.DAT \
    >"$work/primary-load.txt" 2>&1 || { cat "$work/primary-load.txt"; fail "a write on the primary"; }

# A program started while no node takes writes waits, says so, and runs
# once the standby has taken over.
"$scripts/test-formation" kill-primary "$formation" >/dev/null
ORVANTIC_DATABASE="$walk" "$bin/KLV03014" </dev/null >"$work/start-wait.txt" 2>&1 ||
    { cat "$work/start-wait.txt"; fail "the posting run started during the failover"; }
grep -q "waiting for the practice server" "$work/start-wait.txt" ||
    { cat "$work/start-wait.txt"; fail "the start's wait was not said"; }
echo "reports ran on the standby (port $standby_port); a run started during a failover waited and ran"
echo "PASS"
