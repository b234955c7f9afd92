# Shared by the end-to-end scripts: a tmux server of the test's own, waits
# bounded by a number of polls, and the screen on failure.
sock="orv-e2e-$$"
# These scripts test the folder engine: a practice server named in the
# caller's environment is not theirs to touch.
unset ORVANTIC_DATABASE
fail() { echo "FAIL: $*"; echo "--- screen"; tmux -L "$sock" capture-pane -p -t e2e 2>/dev/null || true; exit 1; }
# Waits (bounded) until the screen shows a text.
wait_for() {
    for _ in $(seq 1 100); do
        tmux -L "$sock" capture-pane -p -t e2e | grep -qF -- "$1" && return 0
        read -rt 0.05 <> <(:) || true
    done
    fail "never showed: $1"
}
keys() { tmux -L "$sock" send-keys -t e2e "$@"; }
# A demo practice in a fresh folder ($work/p, the current directory from
# then on, made with $bin/orvfile); the folder and the tmux server go when
# the script ends, unless KEEP_E2E is set.
demo_practice() {
    work=$(mktemp -d)
    trap 'tmux -L "$sock" kill-server 2>/dev/null || true; [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"' EXIT
    "$bin/orvfile" demo "$work/p" >/dev/null
    cd "$work/p"
}
