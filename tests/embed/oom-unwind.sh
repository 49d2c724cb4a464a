#!/bin/sh
# Runs out of memory at every allocation of one level of a recursion: the
# program then writes the out-of-memory message alone, exits with status 1 and
# writes out what it had printed, however half done the allocation left things.
#
#   oom-unwind.sh ZORV FAIL_ALLOC_LIBRARY
set -u
zorv=$1
lib=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# The number of allocations a run of CODE with DEPTH makes.
count() {
    FAIL_ALLOC_COUNT=1 LD_PRELOAD=$lib "$zorv" -e "$1" "$2" 2>&1 >/dev/null | tail -n 1
}

check() {
    name=$1
    body=$2
    # Where one level more lies, in the middle of the recursion.
    code=$(printf '$| = 0; print "before\\n"; my $d = 0; sub f { return if ++$d > %s; %s } f(); print "after\\n"' '$ARGV[0]' "$body")
    low=$(count "$code" 40)
    high=$(count "$code" 41)
    case "$low$high" in *[!0-9]*|'') echo "not ok - $name: no count of its allocations"; failed=1; return ;; esac
    step=$((high - low))
    mid=$((low - 20 * step))
    hit=0
    k=$((mid - step))
    while [ $k -le $((mid + step)) ]; do
        FAIL_ALLOC_AT=$k LD_PRELOAD=$lib "$zorv" -e "$code" 40 >"$tmp/out" 2>"$tmp/err"
        status=$?
        if [ $status -eq 1 ] && [ "$(cat "$tmp/err")" = "Out of memory!" ] &&
           [ "$(cat "$tmp/out")" = before ]; then
            hit=$((hit + 1))
        elif [ $status -ne 0 ] || [ -s "$tmp/err" ]; then
            echo "not ok - $name: allocation $k: status $status, standard error:"
            sed 's/^/#   /' "$tmp/err" | head -n 5
            failed=1
            return
        fi
        k=$((k + 1))
    done
    if [ $hit -eq 0 ]; then
        echo "not ok - $name: no allocation of the level ran out"
        failed=1
        return
    fi
    echo "ok - $name: $hit allocations out of memory, each reported alone"
}

check 'plain call' 'f()'
check 'string eval' 'eval "f()"; die $@ if $@'
check 'string eval, an object left' 'our $o ||= bless []; sub DESTROY { 1 } eval "f()"'
exit $failed
