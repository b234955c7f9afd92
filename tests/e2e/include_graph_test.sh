#!/usr/bin/env bash
# The rooms' include graph: the tree as it is has no arrow up and its
# drawing in doc/ is current; and the check does refuse an arrow up, a
# folder of code in no room and a drawing that is not the build's.
#   include_graph_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(bash "$src/scripts/include-graph" "$build" 2>&1) || fail "the tree's own graph: $out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/runtime/base" "$work/tree/runtime/storage" "$work/tree/doc" "$work/build"
printf '#pragma once\nint stored();\n' >"$work/tree/runtime/storage/stored.h"
printf '#pragma once\n#include "runtime/base/low.h"\n' >"$work/tree/runtime/storage/seam.h"
printf '#pragma once\nint low();\n' >"$work/tree/runtime/base/low.h"
cat >"$work/build/compile_commands.json" <<JSON
[
{
  "directory": "$work/build",
  "command": "$(command -v c++) -I$work/tree -std=c++20 -o low.o -c $work/tree/runtime/base/low.cpp",
  "file": "$work/tree/runtime/base/low.cpp"
}
]
JSON
graph() { bash "$src/scripts/include-graph" --root "$work/tree" "$@" "$work/build" 2>&1; }

# A sound tree, drawn and then checked against its drawing.
graph --write >/dev/null || fail "a sound tree was refused: $(graph)"
out=$(graph) || fail "a sound tree's own drawing was refused: $out"
cp "$work/tree/doc/include-graph.dot" "$work/sound.dot"

# The base reaching up into storage.
printf '#pragma once\n#include "runtime/storage/stored.h"\n' >"$work/tree/runtime/base/up.h"
if out=$(graph); then fail "an arrow up passed: $out"; fi
grep -q 'runtime/base/up.h (runtime/base, level 0) reaches runtime/storage/stored.h.*an arrow up' <<<"$out" ||
    fail "the arrow up was not named: $out"
rm "$work/tree/runtime/base/up.h"

# A tool reaching into an engine's folder, past the storage seam.
mkdir -p "$work/tree/runtime/storage/folder" "$work/tree/tools"
printf '#pragma once\n#include "runtime/storage/seam.h"\n' >"$work/tree/runtime/storage/folder/engine.h"
printf '#include "runtime/storage/folder/engine.h"\n' >"$work/tree/tools/tool.cpp"
if out=$(graph); then fail "a tool including an engine's folder passed: $out"; fi
grep -q "tools/tool.cpp (tools) reaches runtime/storage/folder/engine.h: the engines are the storage room's own" <<<"$out" ||
    fail "the tool reaching into the engine was not named: $out"
rm -r "$work/tree/tools"

# Code in a folder no room names.
mkdir -p "$work/tree/stray"
printf 'int stray;\n' >"$work/tree/stray/stray.cpp"
if out=$(graph); then fail "a folder in no room passed: $out"; fi
grep -q 'in no room' <<<"$out" && grep -q '  stray' <<<"$out" || fail "the stray folder was not named: $out"
rm -r "$work/tree/stray"

# A drawing that is not the build's.
graph --write >/dev/null || fail "the tree with its folder engine was refused: $(graph)"
cp "$work/tree/doc/include-graph.dot" "$work/sound.dot"
printf '// stale\n' >"$work/tree/doc/include-graph.dot"
if out=$(graph); then fail "a stale drawing passed: $out"; fi
grep -q 'is not the graph of the build' <<<"$out" || fail "the stale drawing was not said: $out"
cp "$work/sound.dot" "$work/tree/doc/include-graph.dot"
out=$(graph) || fail "the sound tree again: $out"
echo "include graph: checked"
