#!/usr/bin/env bash
# Each program answers --help and --version with exit 0, touching no file
# (not even the posting run, in a practice with a full queue), and refuses
# any other argument with exit 2; no terminal is needed for either.
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
"$bin/orvfile" demo "$work/p" >/dev/null
printf '%s' "000123$(date +%y%m%d)10001230011000004500" >>"$work/p/ARTRANS.DAT"
cd "$work/p"
snapshot() { find . -printf '%p %s %T@\n' | sort; }
before=$(snapshot)
for prog in KLV03000 KLV03014 KLV03015 KLV03016 orvfile; do
    out=$("$bin/$prog" --help </dev/null) || fail "$prog --help exited $?"
    [[ $out == usage:* ]] || fail "$prog --help does not start with usage: $out"
    [[ $out == *"man orvantic"* ]] || fail "$prog --help does not point at man orvantic: $out"
    out=$("$bin/$prog" --version </dev/null) || fail "$prog --version exited $?"
    [[ $out == "$prog (ORVANTIC patient billing) "[0-9]* ]] || fail "$prog --version: $out"
    [ "$(snapshot)" = "$before" ] || fail "$prog --help or --version touched a file"
done
for prog in KLV03000 KLV03014 KLV03015 KLV03016; do
    for args in "--bogus" "-x" "now" "--help extra"; do
        # shellcheck disable=SC2086
        set +e; "$bin/$prog" $args </dev/null >/dev/null 2>"$work/err"; rc=$?; set -e
        [ "$rc" -eq 2 ] || fail "$prog $args exited $rc, not 2"
        grep -q "takes no arguments" "$work/err" || fail "$prog $args said: $(cat "$work/err")"
    done
done
[ "$(snapshot)" = "$before" ] || fail "a refused argument touched a file"
echo "help, version and refused arguments as expected"
