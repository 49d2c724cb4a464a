#!/bin/sh
# Runs trawk on one golden case and compares standard output, standard error
# and the exit status with the expected ones.
trawk=$1 dir=$2 name=$3
cd "$dir" || exit 2
if [ -f "$name.args" ]; then args=$(cat "$name.args"); else args="$name.awk"; fi
input=/dev/null
[ -f "$name.awk" ] && input="$name.awk"
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2086
"$trawk" $args <"$input" >"$tmp/out" 2>"$tmp/err"
status=$?
want_status=0
[ -f "$name.status" ] && want_status=$(cat "$name.status")
: >"$tmp/noerr"
want_err="$name.err"
[ -f "$want_err" ] || want_err="$tmp/noerr"
fail=0
if ! cmp -s "$name.out" "$tmp/out"; then
  echo "standard output differs:"; diff -u "$name.out" "$tmp/out"; fail=1
fi
if ! cmp -s "$want_err" "$tmp/err"; then
  echo "standard error differs:"; diff -u "$want_err" "$tmp/err"; fail=1
fi
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"; fail=1
fi
exit $fail
