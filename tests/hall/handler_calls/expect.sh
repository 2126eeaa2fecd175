#!/bin/sh
# Runs the handler-call check on the fixture objects with each allowlist and
# holds its output to what it must and must not say.
# usage: expect.sh CHECK NM OBJECT_LIST FIXTURE_FOLDER
check=$1
nm=$2
objects=$3
here=$4
bad=0
empty=$(mktemp)
trap 'rm -f "$empty"' EXIT

# expect <allowlist> <exit status> <line it must print | !line it must not print>...
expect() {
    allow=$1
    want=$2
    shift 2
    out=$("$check" "$nm" "$allow" "$objects" "$here")
    got=$?
    if [ "$got" != "$want" ]; then
        echo "with ${allow##*/}: exit $got, not $want"
        bad=1
    fi
    for line in "$@"; do
        case $line in
        !*)
            if printf '%s\n' "$out" | grep -qF -- "${line#!}"; then
                echo "with ${allow##*/}: printed '${line#!}'"
                bad=1
            fi
            ;;
        *)
            if ! printf '%s\n' "$out" | grep -qxF -- "$line"; then
                echo "with ${allow##*/}: did not print '$line'"
                bad=1
            fi
            ;;
        esac
    done
    [ $bad = 0 ] || printf 'it printed:\n%s\n' "$out"
}

expect "$empty" 1 \
    "b calls HelperOfA() defined in handlers/a" \
    "b calls g_count_of_a defined in handlers/a" \
    "src/services/Leaky.h includes the engine's \"HallEngine.h\" (line 3)" \
    "!Shared"
expect "$here/stale.allow" 1 \
    "!HelperOfA()" \
    "b calls g_count_of_a defined in handlers/a" \
    "$here/stale.allow: 'b Gone*' names no call any more: take the line out"
exit $bad
