#!/usr/bin/env bash
# Every link between the README and the pages of doc/ leads somewhere: the
# file is there, and an anchor (#...) names a heading of it, as a heading's
# anchor is made (lower case, punctuation dropped, blanks as hyphens).
#   doc_links_test.sh SOURCE_DIR
set -euo pipefail
src=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

anchors() {  # the anchors of a Markdown file's headings
    sed -nE 's/^#+ +//p' "$1" | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

checked=0
for page in "$src/README.md" "$src"/doc/*.md; do
    dir=$(dirname "$page")
    # [text](target): every link that is not to another site
    while IFS= read -r target; do
        case "$target" in http://* | https://* | mailto:*) continue ;; esac
        file=${target%%#*}
        anchor=
        [ "$file" != "$target" ] && anchor=${target#*#}
        to=$page
        [ -n "$file" ] && to="$dir/$file"
        [ -e "$to" ] || fail "${page#"$src"/}: the link to $target leads to no file"
        if [ -n "$anchor" ]; then
            anchors "$to" | grep -qx -- "$anchor" ||
                fail "${page#"$src"/}: the link to $target names no heading of ${to#"$src"/}"
        fi
        checked=$((checked + 1))
    done < <(grep -oE '\]\([^)]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//')
done
[ "$checked" -gt 20 ] || fail "only $checked links found: the pages' links were not read"
echo "doc links: $checked checked"
