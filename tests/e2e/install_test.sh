#!/usr/bin/env bash
# The installer's road, two ways in:
#   install_test.sh BUILD                cmake --install into a fresh prefix;
#   install_test.sh --package SRC BUILD  the Debian package as `make package`
#       makes it (a Release build, cpack), checked by lintian (no errors),
#       installed by dpkg into an empty root (unpacked with dpkg-deb when
#       not run as root, as dpkg must be), depending on the package of
#       every library its programs load.
# Then: each manual page reads with man -l, the installed orvfile makes a
# demo practice that checks clean, and the installed main menu in a real
# terminal (tmux) starts the installed posting run through PATH.
set -euo pipefail
work=$(mktemp -d)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
programs=(KLV03000 KLV03014 KLV03015 KLV03016 orvfile)

if [ "$1" = --package ]; then
    src=$(cd "$2" && pwd)
    release="$(cd "$3" && pwd)/package-check"
    cmake -S "$src" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_SANITIZE=OFF \
        >"$work/configure.txt" 2>&1 || { cat "$work/configure.txt"; fail "configure"; }
    # A few jobs at low priority: the other tests run beside this build.
    nice -n 10 cmake --build "$release" -j 4 --target "${programs[@]}" orv_compressed_docs \
        >"$work/build.txt" 2>&1 || { tail -40 "$work/build.txt"; fail "the Release build"; }
    rm -f "$release"/orvantic-billing_*.deb
    (cd "$release" && cpack -G DEB >"$work/cpack.txt" 2>&1) || { cat "$work/cpack.txt"; fail "cpack"; }
    deb=$(ls "$release"/orvantic-billing_*.deb)
    lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 ||
        { cat "$work/lintian.txt"; fail "lintian finds errors in the package"; }
    root="$work/root"
    if [ "$(id -u)" = 0 ]; then
        mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
        : >"$root/var/lib/dpkg/status"
        # The root is empty: the libraries the package depends on are the
        # machine's, so dpkg is told not to look for them there.
        dpkg --root="$root" --log=/dev/null --force-depends -i "$deb" >"$work/dpkg.txt" 2>&1 ||
            { cat "$work/dpkg.txt"; fail "dpkg -i"; }
        dpkg --root="$root" -s orvantic-billing | grep -q "^Status: install ok installed" ||
            fail "dpkg does not list the package as installed"
    else
        dpkg-deb -x "$deb" "$root"
    fi
    prefix="$root/usr"
    for f in copyright changelog.gz; do
        [ -f "$prefix/share/doc/orvantic-billing/$f" ] || fail "no /usr/share/doc/orvantic-billing/$f"
    done
    zcat "$prefix/share/doc/orvantic-billing/changelog.gz" | head -1 |
        grep -q "^orvantic-billing ($(dpkg-deb -f "$deb" Version))" ||
        fail "the changelog's first entry is not the package's version"
    for p in "${programs[@]}"; do
        ! readelf -S "$prefix/bin/$p" | grep -q '\.symtab' || fail "$p is not stripped"
    done
    # The PostgreSQL client library is loaded only by a run on a database:
    # a practice in a folder never pays for its start.
    for p in "${programs[@]}"; do
        ! readelf -d "$prefix/bin/$p" | grep -q 'libpq' || fail "$p links libpq"
    done
    grep -qx libpq5 <<<"$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')" ||
        fail "the package does not depend on libpq5, which the programs load"
    # Every library the programs link (their NEEDED entries) comes from a
    # package it depends on; what those libraries load in turn is their
    # packages' own dependencies (libpq's Kerberos libraries, say).
    depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
    for lib in $(for p in "${programs[@]}"; do
                     needed=$(readelf -d "$prefix/bin/$p" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
                     ldd "$prefix/bin/$p" | awk -v needed="$needed" \
                         'BEGIN { n = split(needed, a, "\n"); for (i = 1; i <= n; i++) want[a[i]] = 1 }
                          /=> \// && ($1 in want) { print $3 }'
                 done | sort -u); do
        owner=$( (dpkg -S "$lib" 2>/dev/null || dpkg -S "/usr$lib" 2>/dev/null) | head -1)
        owner=${owner%%:*}
        [ -n "$owner" ] || fail "no installed package holds $lib"
        grep -qx "$owner" <<<"$depends" || fail "$lib is $owner's, which the package does not depend on"
    done
else
    build=$(cd "$1" && pwd)
    prefix="$work/prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
fi

for p in "${programs[@]}"; do
    [ -x "$prefix/bin/$p" ] || fail "$p not installed"
    page="$prefix/share/man/man1/$p.1.gz"
    [ -f "$page" ] || fail "no compressed manual page for $p"
    MANWIDTH=80 man -l "$page" >"$work/man.txt" 2>/dev/null
    grep -q "$p" "$work/man.txt" || fail "$p(1) does not read"
done
MANWIDTH=80 man -l "$prefix/share/man/man1/orvfile.1.gz" >"$work/man.txt" 2>/dev/null
grep -q "import-patients FILE.csv" "$work/man.txt" || fail "orvfile(1) does not read"
# man orvantic, as a user types it: the overview names every other page
# and the guides, which are installed where it says.
MANWIDTH=80 MANPATH="$prefix/share/man" man orvantic >"$work/man.txt" 2>/dev/null ||
    fail "man orvantic finds no page"
grep -q "^ORVANTIC(7)" "$work/man.txt" || fail "man orvantic is not the overview"
for p in "${programs[@]}"; do
    grep -q "$p(1)" "$work/man.txt" || fail "orvantic(7) does not name $p(1)"
done
for guide in front-desk installer office; do
    grep -q "/usr/share/doc/orvantic-billing/$guide.md" "$work/man.txt" ||
        fail "orvantic(7) does not name the $guide guide"
    [ -s "$prefix/share/doc/orvantic-billing/$guide.md" ] || fail "the $guide guide is not installed"
done
"$prefix/bin/orvfile" demo "$work/p" >/dev/null
"$prefix/bin/orvfile" check "$work/p" >/dev/null || fail "the demo practice does not check clean"
cd "$work/p"
printf '%s' "000000000000                     000123261231100012400110000045000" > ARTRANS.DAT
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
