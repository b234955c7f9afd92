#!/usr/bin/env bash
# The installer's road: cmake --install into a fresh prefix, a manual page
# read with man -l, a demo practice made by the installed orvfile, and the
# installed main menu in a real terminal (tmux) starting the installed
# posting run through PATH.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for p in KLV03000 KLV03014 KLV03015 KLV03016 orvfile; do
    [ -x "$prefix/bin/$p" ] || fail "$p not installed"
    [ -f "$prefix/share/man/man1/$p.1" ] || fail "no manual page for $p"
done
MANWIDTH=80 man -l "$prefix/share/man/man1/orvfile.1" > "$work/man.txt" 2>/dev/null
grep -q "import-patients FILE.csv" "$work/man.txt" || fail "orvfile(1) does not read"
"$prefix/bin/orvfile" demo "$work/p" >/dev/null
"$prefix/bin/orvfile" check "$work/p" >/dev/null || fail "the demo practice does not check clean"
cd "$work/p"
printf '%s' "000000000000                     0001232612311000124001100000450  " > ARTRANS.DAT
tmux -L "$sock" new-session -d -s e2e -x 80 -y 24 "env -i HOME=$work PATH=$prefix/bin:/usr/bin:/bin TERM=xterm KLV03000; echo EXITED \$?; read -r _"
wait_for "MAIN  MENU"
keys 3 Enter
for _ in $(seq 1 100); do
    [ "$(stat -c %s ARTRANS.DAT)" = 33 ] && break
    read -rt 0.05 <> <(:) || true
done
wait_for "MAIN  MENU"
[ "$(stat -c %s ARTRANS.DAT)" = 33 ] || fail "the installed posting run did not empty the queue"
"$prefix/bin/orvfile" dump HISTRY26.DAT > history.txt
grep -q "^000123261231101000124" history.txt || fail "the installed posting run did not post"
keys Escape
wait_for "EXITED 0"
echo "1 passed, 0 failed"
