#!/bin/sh
# Inputs too large for a fixture: a line longer than one read, a program
# nested deeper than the parse stack, one larger than the node store, and
# one that exhausts memory.
trawk=$1
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # name, expected status, expected standard error
  if [ "$status" != "$2" ]; then echo "$1: exit status $status, expected $2"; fail=1; fi
  printf '%s' "$3" >"$tmp/want"
  if ! cmp -s "$tmp/want" "$tmp/err"; then
    echo "$1: standard error differs:"; diff "$tmp/want" "$tmp/err"; fail=1
  fi
}

long=$(printf '%10000s' '' | tr ' ' 'a')
printf 'BEGIN { s = "%s" }\n' "$long" >"$tmp/long.awk"
"$trawk" "$tmp/long.awk" >"$tmp/out" 2>"$tmp/err"; status=$?
check long-line 0 ""
# The layout breaks after "$S =", never inside the constant.
grep -qx "  '$long';" "$tmp/out" || { echo "long-line: the string came out broken"; fail=1; }

opens=$(printf '%1000s' '' | tr ' ' '(')
printf '{ x = %s1 }\n' "$opens" | "$trawk" - >"$tmp/out" 2>"$tmp/err"; status=$?
check deep-nesting 1 "yacc stack overflow in file - at line 1
Translation aborted due to syntax errors.
"

{ echo '{'; yes '    x = 1' | head -n 6000; echo '}'; } >"$tmp/big.awk"
"$trawk" "$tmp/big.awk" >"$tmp/out" 2>"$tmp/err"; status=$?
check node-store 1 "Recompile trawk with larger OPSMAX
"
[ -s "$tmp/out" ] && { echo "node-store: output written before the failure"; fail=1; }

# Memory runs out reading a 100 MB line under a 60 MB limit (not under the
# sanitizer, whose shadow memory needs far more address space).
if ! grep -q __asan_init "$trawk"; then
  head -c 100000000 /dev/zero | tr '\0' a | (ulimit -v 60000; "$trawk" -) >"$tmp/out" 2>"$tmp/err"
  status=$?
  check out-of-memory 1 ""
  printf 'Out of memory!\n' | cmp -s - "$tmp/out" || { echo "out-of-memory: wrong message"; fail=1; }
fi

[ $fail = 0 ] && echo "limits: all passed"
exit $fail
