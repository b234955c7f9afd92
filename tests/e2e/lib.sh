# Shared by the end-to-end scripts: a tmux server of the test's own, waits
# bounded by a number of polls, and the screen on failure. The bounds are
# generous (15 to 20 s) because a sanitizer build under a full parallel
# ctest can take seconds to paint; a passing test never waits that long.
sock="orv-e2e-$$"
# These scripts test the folder engine: a practice server named in the
# caller's environment is not theirs to touch.
unset ORVANTIC_DATABASE
# A script that needs root is skipped (exit 77, which ctest counts as
# skipped) when it is not run as root; what: what it does that needs root.
require_root() {
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: $1 needs root; not run as $(id -un)"
        exit 77
    fi
}
fail() { echo "FAIL: $*"; echo "--- screen"; tmux -L "$sock" capture-pane -p -t e2e 2>/dev/null || true; exit 1; }
# Waits (bounded) until the screen shows a text.
wait_for() {
    for _ in $(seq 1 400); do
        tmux -L "$sock" capture-pane -p -t e2e | grep -qF -- "$1" && return 0
        read -rt 0.05 <> <(:) || true
    done
    fail "never showed: $1"
}
keys() { tmux -L "$sock" send-keys -t e2e "$@"; }
# Programs run on a day of the test's choosing with the faketime library
# preloaded (LD_PRELOAD=$libfaketime FAKETIME="@YYYY-MM-DD hh:mm:ss"), not
# through the faketime command: that keeps a named semaphore per process,
# which a killed session leaves behind for a later process of the same pid
# to fail on.
libfaketime=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
# The tests' PostgreSQL server, its folder in $server: the one make test
# started (named in ORV_TEST_SERVER_FILE), else one of the script's own,
# which stop_own_server stops.
test_database="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/test-database"
use_test_server() {
    if [ -n "${ORV_TEST_SERVER_FILE:-}" ] && [ -s "$ORV_TEST_SERVER_FILE" ]; then
        server=$(cat "$ORV_TEST_SERVER_FILE")
        own_server=""
    else
        server=$("$test_database" start)
        own_server=1
    fi
}
stop_own_server() { if [ -n "${own_server:-}" ]; then "$test_database" stop "$server"; fi; }
# A walkout of one charge in the session, from the program's first screen
# to its end (which the session shows as EXITED 0): F4 queues it.
one_charge_walkout() {
    local chart=$1 procedure=$2
    wait_for "LOCATE BY"
    keys 2 Enter
    wait_for "CHART NUMBER:"
    keys "$chart" Enter
    wait_for "TOTAL TODAYS CHARGES"
    keys Tab Tab Tab "$procedure" Enter
    wait_for "$procedure"
    keys F4
    wait_for "LOCATE BY CHART NUMBER"
    keys Escape
    wait_for "MAIN  MENU"
    keys Escape
    wait_for "EXITED 0"
}
# A demo practice in a fresh folder ($work/p, the current directory from
# then on, made with $bin/orvfile); the folder and the tmux server go when
# the script ends, unless KEEP_E2E is set.
demo_practice() {
    work=$(mktemp -d)
    trap 'tmux -L "$sock" kill-server 2>/dev/null || true; [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"' EXIT
    "$bin/orvfile" demo "$work/p" >/dev/null
    cd "$work/p"
}

# The pane as text, as the terminal shows it: attributes dropped, and cells
# drawn in the terminal's line-drawing set (which tmux keeps as the letters
# terminfo names them by, between SO and SI) shown as the box-drawing
# characters they stand for. Trailing blanks are dropped.
screen() {
    tmux -L "$sock" capture-pane -e -p -t e2e | perl -CS -Mutf8 -pe '
        s/\e\[[0-9;:]*m//g;
        s{\x0e([^\x0f\n]*)\x0f?}{ (my $s = $1) =~ tr/lkmjqxtuvwn/┌┐└┘─│├┤┴┬┼/; $s }ge;
        s/\x0f//g;
        s/ +$//;'
}
# Waits (bounded) until the screen shows a text and stands still, and
# prints it.
settled() {
    local last="" now
    for _ in $(seq 1 600); do
        now=$(screen)
        if [[ "$now" == *"$1"* && "$now" == "$last" ]]; then printf '%s\n' "$now"; return 0; fi
        last=$now
        read -rt 0.03 <> <(:) || true
    done
    fail "never settled showing: $1"
}
# Waits (bounded) until the screen is no longer the given one, and prints it.
changed_from() {
    local now
    for _ in $(seq 1 600); do
        now=$(screen)
        [ "$now" != "$1" ] && { printf '%s\n' "$now"; return 0; }
        read -rt 0.03 <> <(:) || true
    done
    fail "the screen never changed"
}
# Waits (bounded) until the screen is the given one again.
back_to() {
    for _ in $(seq 1 600); do
        [ "$(screen)" = "$1" ] && return 0
        read -rt 0.03 <> <(:) || true
    done
    diff <(printf '%s\n' "$1") <(screen) || true
    fail "the screen did not come back"
}
# Waits (bounded) until screen line N is exactly the text.
wait_line() {
    for _ in $(seq 1 600); do
        [ "$(screen | sed -n "$1p")" = "$2" ] && return 0
        read -rt 0.02 <> <(:) || true
    done
    fail "line $1 never read: $2"
}
# Ends the program in the test's pane with a terminate signal and waits
# (bounded) for the pane's shell to report its exit, then closes the pane,
# so that each program ends as it would at a desk rather than under a
# terminal hung up beneath it.
end_session() {
    local shell pids
    shell=$(tmux -L "$sock" display-message -p -t e2e '#{pane_pid}' 2>/dev/null) || return 0
    pids=$(cat /proc/[0-9]*/stat 2>/dev/null | awk -v parent="$shell" '$4 == parent {print $1}' || true)
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -TERM $pids 2>/dev/null || true
    for _ in $(seq 1 600); do
        tmux -L "$sock" capture-pane -p -t e2e 2>/dev/null | grep -q "EXITED" && break
        read -rt 0.02 <> <(:) || true
    done
    tmux -L "$sock" kill-session -t e2e 2>/dev/null || true
}
# Starts a program in folder dir, in a pane of width x height of a tmux
# server of its own (a new session on the socket of one just killed can
# meet it still exiting), with words for env before it (-u TERM,
# NAME=value); its standard error lands in $work/err, its exit status in
# $work/rc, and the pane shows EXITED and the status.
run_in_own_pane() {
    local width=$1 height=$2 dir=$3 prog=$4
    shift 4
    tmux -L "$sock" kill-server 2>/dev/null || true
    own_panes=$((${own_panes:-0} + 1))
    sock="orv-e2e-$$-own-$own_panes"
    rm -f "$work/rc" "$work/err"
    tmux -L "$sock" new-session -d -s e2e -x "$width" -y "$height" -c "$dir" \
        "$(printf '%q ' env "$@" PATH="$bin:$PATH" "$prog") 2>$work/err; echo \$? >$work/rc; echo EXITED \$(cat $work/rc); read -r _"
}
# Waits (bounded) until the program run_in_own_pane started has ended.
wait_for_rc() {
    for _ in $(seq 1 400); do
        [ -s "$work/rc" ] && return 0
        read -rt 0.05 <> <(:) || true
    done
    fail "the program never ended"
}
# A scratch folder ($work) and a tmux server kept up by a session of its
# own while the test's sessions come and go. At the end the test's program
# is ended, then the server and the folder go (the folder stays when
# KEEP_E2E is set).
scratch_and_server() {
    work=$(mktemp -d)
    trap 'end_session; tmux -L "$sock" kill-server 2>/dev/null || true; [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"' EXIT
    tmux -L "$sock" new-session -d -s keep cat
}

# Two Unix users in a group of their own, and the programs installed where
# both may run them ($work/bin), as the installer's guide sets them up.
two_clerks_and_programs() {  # GROUP USER_A USER_B PROGRAMS_DIR
    groupadd "$1"
    useradd -M -N -g users -G "$1" -s /bin/sh "$2"
    useradd -M -N -g users -G "$1" -s /bin/sh "$3"
    chmod 755 "$work"
    install -d -m 755 "$work/bin"
    install -m 755 "$4"/KLV03000 "$4"/KLV03014 "$4"/KLV03015 "$4"/KLV03016 "$4"/orvfile "$work/bin"
}
remove_clerks() {  # GROUP USER_A USER_B
    userdel "$2" 2>/dev/null || true
    userdel "$3" 2>/dev/null || true
    groupdel "$1" 2>/dev/null || true
}
