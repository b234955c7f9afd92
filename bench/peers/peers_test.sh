#!/usr/bin/env bash
# The benchmark's peers write the history the posting run writes: a first
# run into empty files, then a night into copies of that first run's files,
# by KLV03014, the SQLite peer and (when it was built) the COBOL peer; every
# year's records and the emptied queue must be the same bytes. A peer that
# wrote other records would be measured doing other work.
#   peers_test.sh BIN   (BIN holds KLV03014, sqlite_posting, cobol_posting)
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
peers=(sqlite)
if [ -x "$bin/cobol_posting" ]; then peers+=(cobol); else echo "no COBOL peer built: checking the SQLite peer alone"; fi

# A queue of n transactions from a fixed seed: 40 accounts over two years,
# runs of one account and day (so sequences above 01 occur), a run of 12
# alike (sequence 10 and on), one record passed over, and the empty-queue
# record first, as walkouts leave it after a posting run.
queue() {
    awk -v n="$1" -v s="$2" 'function r(m) { s = (s * 69069 + 1) % 4294967296; return int(s / 65536) % m }
    BEGIN {
        printf "000000000000%21s", ""
        printf "000000%02d0101101234501110%08dY", 25 + r(2), 100
        for (i = 0; i < n;) {
            account = 1 + r(40); date = sprintf("%02d%02d%02d", 25 + r(2), 1 + r(12), 1 + r(28))
            lines = i == 0 ? 12 : 1 + r(4)
            for (l = 0; l < lines && i < n; ++l) {
                type = i < 12 || l == 0 || r(10) < 6 ? "1" : "2"
                printf "%06d%s%s%06d%s%08d%s", account, date, type, account + r(3),
                       type == "1" ? "01110" : "     ", 500 + r(50000), r(4) == 0 ? "Y" : " "
                ++i
            }
        }
    }'
}

listing() {  # FOLDER PEER YY: that year's records, one a line, key order
    case $2 in
        cobol) (cd "$1" && "$bin/cobol_posting" dump "$3") && sed 's/ *$//' "$1/HISTRY$3.LST" ;;
        *) sqlite3 "$1/HISTRY$3.DAT" "SELECT CAST(record AS TEXT) FROM records ORDER BY key" |
               sed 's/ *$//' ;;
    esac
}

post() {  # FOLDER PEER
    case $2 in
        run) (cd "$1" && "$bin/KLV03014" </dev/null >/dev/null 2>run.err) ;;
        sqlite) (cd "$1" && "$bin/sqlite_posting") ;;
        cobol) (cd "$1" && "$bin/cobol_posting") ;;
    esac
}

years() { (cd "$1" && ls HISTRY??.DAT | sed 's/HISTRY\(..\).DAT/\1/'); }

compare() {  # STEP: every peer's folder against the run's
    for peer in "${peers[@]}"; do
        [ "$(years "$work/$1-run")" = "$(years "$work/$1-$peer")" ] ||
            { echo "$1: $peer wrote other year files"; exit 1; }
        for yy in $(years "$work/$1-run"); do
            listing "$work/$1-run" run "$yy" >"$work/expected"
            listing "$work/$1-$peer" "$peer" "$yy" >"$work/actual"
            [ -s "$work/expected" ] || { echo "$1: no history in HISTRY$yy.DAT"; exit 1; }
            cmp -s "$work/expected" "$work/actual" ||
                { echo "$1: $peer's HISTRY$yy.DAT differs:"; diff "$work/expected" "$work/actual" >"$work/diff" || true
              head "$work/diff"; exit 1; }
        done
        cmp -s "$work/$1-run/ARTRANS.DAT" "$work/$1-$peer/ARTRANS.DAT" ||
            { echo "$1: $peer left another queue"; exit 1; }
    done
    echo "$1: $(wc -l <"$work/expected") records in the last year alike"
}

queue 400 20261231 >"$work/first.q"
queue 150 20270101 >"$work/night.q"
[ $(( $(stat -c %s "$work/first.q") % 33 )) -eq 0 ] || { echo "the test's queue is not whole records"; exit 1; }

for peer in run "${peers[@]}"; do
    mkdir "$work/first-$peer"
    cp "$work/first.q" "$work/first-$peer/ARTRANS.DAT"
    post "$work/first-$peer" "$peer"
done
compare first

# The night: each peer starts from its own copy of the run's first files.
for peer in run "${peers[@]}"; do
    mkdir "$work/night-$peer"
    cp "$work/night.q" "$work/night-$peer/ARTRANS.DAT"
    for yy in $(years "$work/first-run"); do
        case $peer in
            cobol) listing "$work/first-run" run "$yy" >"$work/night-cobol/HISTRY$yy.LST"
                   (cd "$work/night-cobol" && "$bin/cobol_posting" load "$yy") ;;
            *) cp "$work/first-run/HISTRY$yy.DAT" "$work/night-$peer/" ;;
        esac
    done
    post "$work/night-$peer" "$peer"
done
compare night
