#!/usr/bin/env bash
# `make demo` as a newcomer runs it: in a fresh copy of the checkout (the
# files git tracks, no build folders, no demo), in a real terminal (tmux).
# It builds the Release programs, makes the demo practice and reaches the
# main menu, which is the Release build's (no sanitizer in it); Esc ends
# make with exit 0. A second `make demo` keeps the practice as it was.
#   demo_test.sh SRC WORK   WORK: a folder the copy and its build go in
set -euo pipefail
src=$(cd "$1" && pwd)
clone="$(mkdir -p "$2" && cd "$2" && pwd)/demo-clone"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true' EXIT

rm -rf "$clone" && mkdir -p "$clone"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$src" ls-files -z | tar -C "$src" --null -T - -cf - | tar -C "$clone" -xf -
else
    tar -C "$src" --exclude='./build*' --exclude=./demo -cf - . | tar -C "$clone" -xf -
fi
[ ! -e "$clone/demo" ] && [ ! -e "$clone/build-release" ] || fail "the copy is not fresh"

# A few jobs at low priority: the other tests run beside this build.
run_make_demo() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    runs=$((${runs:-0} + 1))
    sock="orv-e2e-demo-$$-$runs"
    tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 -c "$clone" \
        "env TERM=xterm-256color LANG=C.UTF-8 nice -n 10 make demo JOBS=4; echo EXITED \$?; read -r _"
    # The build takes minutes on a busy machine: a long bound, in seconds
    # rather than in looks at the screen, which a loaded machine makes slow.
    local until=$((SECONDS + 1200))
    while [ "$SECONDS" -lt "$until" ]; do
        tmux -L "$sock" capture-pane -p -t e2e | grep -qF "MAIN  MENU" && return 0
        tmux -L "$sock" capture-pane -p -t e2e | grep -q "EXITED" && break
        read -rt 0.05 <> <(:) || true
    done
    fail "make demo never reached the main menu"
}
# The menu make started: the KLV03000 working in the demo folder.
menu_pid() {
    for proc in /proc/[0-9]*; do
        [ "$(cat "$proc/comm" 2>/dev/null)" = KLV03000 ] || continue
        [ "$(readlink "$proc/cwd")" = "$clone/demo" ] && { echo "${proc#/proc/}"; return 0; }
    done
    fail "no KLV03000 runs in the demo folder"
}

run_make_demo
pid=$(menu_pid)
[ "$(readlink "/proc/$pid/exe")" = "$clone/build-release/bin/KLV03000" ] ||
    fail "the menu is not the Release build's: $(readlink "/proc/$pid/exe")"
! grep -q "libasan\|libubsan" "/proc/$pid/maps" || fail "the demo's menu carries a sanitizer"
grep -q "CMAKE_BUILD_TYPE:STRING=Release" "$clone/build-release/CMakeCache.txt" ||
    fail "build-release is not a Release build"
[ ! -e "$clone/build" ] || fail "make demo built the test build too"
[ -f "$clone/demo/STATIC.DAT" ] || fail "no demo practice"
"$clone/build-release/bin/orvfile" check "$clone/demo" >/dev/null || fail "the demo practice does not check"
keys Escape
wait_for "EXITED 0"

# Again: the practice made the first time is kept, not made anew.
stamp=$(find "$clone/demo" -printf '%p %s %T@\n' | sort)
run_make_demo
[ "$(find "$clone/demo" -printf '%p %s %T@\n' | sort)" = "$stamp" ] || fail "the second make demo changed the practice"
keys Escape
wait_for "EXITED 0"
rm -rf "$clone"
echo "make demo from a fresh copy reached the Release build's menu"
