#!/bin/sh
# Keeps a topic to its own files: no object of the hall library may use a
# function or variable that a handler file (src/handlers/*.cpp) defines,
# unless the allowlist names that edge; an allowlist line that names no edge
# any more is an error too, so the list only shrinks. It reads the objects'
# symbol tables, so overloads, classes and anonymous namespaces count as the
# linker counts them, and comments and strings not at all.
#
# It also checks that nothing below the engine (services, managers, clubs,
# plugins, row files) includes the engine's own headers.
#
# usage: check-handler-calls.sh NM ALLOWLIST OBJECT_LIST SOURCE_ROOT
#   OBJECT_LIST: one object file a line; SOURCE_ROOT: the hall's source
#   folder (the one holding src/).
set -eu
nm=$1
allow=$2
objects=$3
root=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# An object's name: its path below the target's folder without .cpp.o; a
# handler's is handlers/<topic>.
if grep -q 'unity_\|cmake_pch' "$objects"; then
    echo "$objects: a unity or precompiled-header object hides which file defines what" >&2
    exit 2
fi
names='function name(path) {
    sub(/:$/, "", path); sub(/.*\.dir\//, "", path); sub(/\.o$/, "", path); sub(/\.cpp$/, "", path)
    while (sub(/^\.\//, "", path)) {}
    if (path ~ /(^|\/)handlers\//) sub(/.*handlers\//, "handlers/", path)
    return path
}'
# Strong definitions only: inline functions, templates and guards are weak
# and belong to every object that uses them.
grep -v '^$' "$objects" | xargs "$nm" -P -A -g --defined-only |
    awk "$names"' { o = name($1) }
        o ~ /^handlers\// && $3 ~ /^[TDBR]$/ && $2 !~ /^_Z(TV|TI|TS|GV|Th|Tv)/ { print $2 "\t" o }' >"$tmp/defs"
grep -v '^$' "$objects" | xargs "$nm" -P -A -u | awk "$names"' { print $2 "\t" name($1) }' >"$tmp/uses"

# user <tab> symbol <tab> definer, for every use of a handler's symbol elsewhere.
awk -F '\t' 'NR == FNR { def[$1] = $2; next }
             ($1 in def) && def[$1] != $2 { print $2 "\t" $1 "\t" def[$1] }' \
    "$tmp/defs" "$tmp/uses" | sort -u >"$tmp/edges"
cut -f2 "$tmp/edges" | c++filt >"$tmp/names"
paste "$tmp/edges" "$tmp/names" | cut -f1,3,4 >"$tmp/found"

# Allowlist lines: <user glob> <name glob>  # why. Only the name before its
# argument list is matched: demanglers spell arguments differently.
grep -v '^[[:space:]]*\(#\|$\)' "$allow" | sed 's/[[:space:]]*#.*//' >"$tmp/allow" || true
: >"$tmp/used"
while IFS="$(printf '\t')" read -r user definer full; do
    user=${user#handlers/}
    short=${full%%(*}
    allowed=
    while read -r uglob nglob; do
        # shellcheck disable=SC2254
        case $user in $uglob) ;; *) continue ;; esac
        # shellcheck disable=SC2254
        case $short in $nglob) allowed=1 ;; *) continue ;; esac
        echo "$uglob $nglob" >>"$tmp/used"
    done <"$tmp/allow"
    if [ -z "$allowed" ]; then
        echo "$user calls $full defined in $definer"
        fail=1
    fi
done <"$tmp/found"
while read -r uglob nglob; do
    if ! grep -qxF "$uglob $nglob" "$tmp/used"; then
        echo "$allow: '$uglob $nglob' names no call any more: take the line out"
        fail=1
    fi
done <"$tmp/allow"

# The engine's headers stay above what it runs on.
for f in "$root"/src/services/* "$root"/src/data/* "$root"/club/* "$root"/plugin/* "$root"/src/*.h "$root"/src/*.cpp; do
    [ -f "$f" ] || continue
    case ${f##*/} in
    HallEngine.* | HallProcess.* | HallTopics.* | CommandRegistry.* | CommandList.*) continue ;;
    esac
    grep -n '#include "\(HallEngine\|CommandRegistry\|HallTopics\|HallProcess\)\.h"' "$f" |
        while IFS= read -r line; do
            echo "${f#"$root"/} includes the engine's ${line#*#include } (line ${line%%:*})"
        done >>"$tmp/includes"
done
if [ -s "$tmp/includes" ]; then
    cat "$tmp/includes"
    fail=1
fi
exit $fail
