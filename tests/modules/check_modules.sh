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

# Every quoted include of every file, as "file included-file" (both relative to src/): "other/x.h" names a
# file of that module, a bare "x.h" one beside the including file.
find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort | while read -r f; do
    rel=${f#"$root/src/"}
    dir=${rel%/*}
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f" | sort -u |
        while read -r inc; do
            case "$inc" in
            ../*|./*) ;;
            [a-z_]*/*) [ -f "$root/src/$inc" ] && echo "$rel $inc" || echo "$rel $inc missing" ;;
            *) [ -f "$root/src/$dir/$inc" ] && echo "$rel $dir/$inc" ;;
            esac
        done
done > "$work/includes"

# What each file reaches through includes, following them through headers: one line per other module a file
# reaches, "file module reached-module chain", the chain being the headers that lead there (direct: one).
awk '
    function module(path) { sub(/\/.*/, "", path); return path }
    function walk(file, chain, depth,    i, next_file) {
        if (depth > 64) return
        for (i = 1; i <= count[file]; i++) {
            next_file = to[file, i]
            if (next_file in seen) continue
            seen[next_file] = 1
            if (module(next_file) != origin_module && !((origin, module(next_file)) in told)) {
                told[origin, module(next_file)] = 1
                print origin, origin_module, module(next_file), chain (chain == "" ? "" : ",") next_file
            }
            walk(next_file, chain (chain == "" ? "" : ",") next_file, depth + 1)
        }
    }
    $3 == "missing" { next }
    { files[$1] = 1; count[$1]++; to[$1, count[$1]] = $2 }
    END {
        for (origin in files) {
            split("", seen)
            origin_module = module(origin)
            seen[origin] = 1
            walk(origin, "", 0)
        }
    }
' "$work/includes" | sort > "$work/edges"

while read -r rel m d chain; do
    if ! grep -qx "$m $d" "$work/allowed"; then
        case "$chain" in
        *,*) echo "src/$rel: $m may not include $d (through $(echo "$chain" | sed 's/,/ -> /g'))" ;;
        *) echo "src/$rel: $m may not include $d" ;;
        esac
        failed=1
    fi
done < "$work/edges"

# A leaf file includes no other module at all, not even through its own module's headers.
while read -r rel m d chain; do
    if grep -qx "$rel" "$work/leaves"; then
        echo "src/$rel: a leaf file includes $d"
        failed=1
    fi
done < "$work/edges"

[ "$failed" = 0 ] && echo "module graph: $(wc -l < "$work/edges") modules reached across files, all allowed"
exit "$failed"
