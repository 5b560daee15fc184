#!/bin/sh
# Checks the includes under <root>/src against the allowed module graph in <root>/docs/modules.md.
# Usage: check_modules.sh <root>. Prints every violation; exits 1 when there is one, 0 otherwise.
root=${1:?usage: check_modules.sh <root>}
doc="$root/docs/modules.md"
[ -f "$doc" ] || { echo "no $doc"; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# "- `module`: a, b, c" -> one "module allowed" pair per line ("module module" keeps a module with no edges).
sed -n 's/^- `\([a-z_]*\)`: *\(.*\)$/\1 \2/p' "$doc" |
    awk '{ print $1, $1; if ($2 == "nothing") next; for (i = 2; i <= NF; i++) { d = $i; sub(/[,.]$/, "", d); print $1, d } }' \
    > "$work/allowed"
# "- leaf: a/x.h, a/y.cpp" -> one file per line.
sed -n 's/^- leaf: *//p' "$doc" | tr ',' '\n' | sed 's/^ *//; s/ *$//; /^$/d' > "$work/leaves"

failed=0
if ! tsort "$work/allowed" > /dev/null 2> "$work/tsort"; then
    echo "the allowed graph in docs/modules.md has a cycle:"
    cat "$work/tsort"
    failed=1
fi

# Every module directory must be listed.
for dir in "$root"/src/*/; do
    m=$(basename "$dir")
    if ! awk -v m="$m" '$1 == m { found = 1 } END { exit !found }' "$work/allowed"; then
        echo "src/$m is not in docs/modules.md"
        failed=1
    fi
done

# Every '#include "other/..."' of every file, as "file module included-module".
find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort | while read -r f; do
    rel=${f#"$root/src/"}
    m=${rel%%/*}
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' "$f" | sort -u |
        while read -r d; do [ "$d" = "$m" ] || echo "$rel $m $d"; done
done > "$work/edges"

while read -r rel m d; do
    if ! grep -qx "$m $d" "$work/allowed"; then
        echo "src/$rel: $m may not include $d"
        failed=1
    fi
    if grep -qx "$rel" "$work/leaves"; then
        echo "src/$rel: a leaf file includes $d"
        failed=1
    fi
done < "$work/edges"

[ "$failed" = 0 ] && echo "module graph: $(wc -l < "$work/edges") cross-module includes, all allowed"
exit "$failed"
