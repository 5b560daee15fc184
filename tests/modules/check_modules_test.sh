#!/bin/sh
# Runs check_modules.sh on small made-up trees: a clean one must pass, each fault must fail and be named.
check=${1:?usage: check_modules_test.sh <check_modules.sh>}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

# make <case> <doc lines> : a tree with src/low/low.h, src/high/high.cpp including low, and the given list.
make_tree() {
    t="$work/$1"
    mkdir -p "$t/docs" "$t/src/low" "$t/src/high"
    printf '%s\n' "$2" > "$t/docs/modules.md"
    printf '#pragma once\n' > "$t/src/low/low.h"
    printf '#include "high/high.h"\n#include "low/low.h"\n' > "$t/src/high/high.cpp"
    printf '#pragma once\n' > "$t/src/high/high.h"
}

# expect <case> <0 or 1> [text the output must hold]
expect() {
    out=$(sh "$check" "$work/$1" 2>&1)
    rc=$?
    if [ "$rc" != "$2" ]; then
        echo "$1: exit $rc, expected $2"; echo "$out"; failed=1
    elif [ -n "$3" ] && ! printf '%s' "$out" | grep -qF "$3"; then
        echo "$1: the output does not say '$3'"; echo "$out"; failed=1
    fi
}

GOOD='- `low`: nothing
- `high`: low'

make_tree clean "$GOOD"
expect clean 0

make_tree upward "$GOOD"
printf '#include "high/high.h"\n' >> "$work/upward/src/low/low.h"
expect upward 1 "src/low/low.h: low may not include high"

make_tree indented "$GOOD"
printf '  #  include "high/high.h"\n' >> "$work/indented/src/low/low.h"
expect indented 1 "low may not include high"

make_tree cycle '- `low`: high
- `high`: low'
expect cycle 1 "has a cycle"

make_tree unlisted "$GOOD"
mkdir -p "$work/unlisted/src/extra"
printf '#pragma once\n' > "$work/unlisted/src/extra/extra.h"
expect unlisted 1 "src/extra is not in docs/modules.md"

make_tree leaf "$GOOD
- leaf: high/high.cpp"
expect leaf 1 "src/high/high.cpp: a leaf file includes low"

make_tree comment "$GOOD"
printf '// #include "high/high.h" is what this file must never do\n' >> "$work/comment/src/low/low.h"
expect comment 0

# An include that reaches a forbidden module through another module's header.
t="$work/through"
mkdir -p "$t/docs" "$t/src/low" "$t/src/mid" "$t/src/high"
printf '%s\n' '- `low`: nothing' '- `mid`: low' '- `high`: mid' > "$t/docs/modules.md"
printf '#pragma once\n' > "$t/src/low/low.h"
printf '#pragma once\n#include "low/low.h"\n' > "$t/src/mid/mid.h"
printf '#pragma once\n#include "mid.h"\n' > "$t/src/mid/wrap.h"
printf '#include "mid/wrap.h"\n' > "$t/src/high/high.cpp"
expect through 1 "src/high/high.cpp: high may not include low (through mid/wrap.h -> mid/mid.h -> low/low.h)"

exit "$failed"
