#!/bin/sh
# Runs one awk program with mawk and, translated by trawk, with zorv, and
# compares standard output, standard error, the exit status and the files the
# program leaves behind.
#
#   run-e2e.sh TRAWK ZORV DIR NAME
#
# DIR/NAME.awk is the program; DIR/NAME.args, when present, the arguments after
# it (shell words; input files are named as data/FILE); DIR/NAME.opts options
# given to both mawk and trawk (-F); DIR/NAME.stdin its standard input.
# DIR/NAME.known marks a difference that the translation itself makes, and
# DIR/NAME.waiting one that waits for an interpreter feature; their first line
# is the reason. Such a case that still differs is reported as skipped (77).
trawk=$1 zorv=$2 dir=$3 name=$4
abs() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
trawk=$(abs "$trawk") zorv=$(abs "$zorv") dir=$(abs "$dir")
[ -x "$(command -v mawk)" ] || { echo "mawk is not installed"; exit 77; }
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
opts= args=
[ -f "$dir/$name.opts" ] && opts=$(cat "$dir/$name.opts")
[ -f "$dir/$name.args" ] && args=$(cat "$dir/$name.args")
stdin=/dev/null
[ -f "$dir/$name.stdin" ] && stdin="$dir/$name.stdin"

# Each run gets a fresh directory holding the inputs; whatever else is left
# there afterwards is part of its result.
run() { # $1: awk or zorv; the rest: the command
  side=$1; shift
  mkdir "$tmp/$side" && cp -R "$dir/data" "$tmp/$side/data" || exit 2
  (cd "$tmp/$side" && eval "\"\$@\" $args" <"$stdin" >"$tmp/$side.out" 2>"$tmp/$side.err")
  echo "status $?" >>"$tmp/$side.out"
  rm -rf "$tmp/$side/data"
  for f in $(cd "$tmp/$side" && ls); do
    echo "== file $f" >>"$tmp/$side.out"
    cat "$tmp/$side/$f" >>"$tmp/$side.out"
  done
}

eval "\"\$trawk\" $opts \"\$dir/\$name.awk\"" >"$tmp/prog.zm" 2>"$tmp/trawk.err"
st=$?
if [ $st -ne 0 ]; then
  echo "trawk failed with status $st:"; cat "$tmp/trawk.err"; exit 1
fi
eval "run awk mawk $opts -f \"\$dir/\$name.awk\""
# LeakSanitizer's own tracer now and then dies stopping the threads (a fault of
# the sanitizer under some kernels, not of the program): such a run is retried.
for attempt in 1 2 3; do
  rm -rf "$tmp/zorv" "$tmp/zorv.out" "$tmp/zorv.err"
  run zorv "$zorv" "$tmp/prog.zm"
  grep -q 'LeakSanitizer has encountered a fatal error' "$tmp/zorv.err" &&
    grep -q 'Tracer caught signal' "$tmp/zorv.err" || break
done

fail=0
if ! cmp -s "$tmp/awk.out" "$tmp/zorv.out"; then
  echo "output differs (- mawk, + zorv):"; diff -u "$tmp/awk.out" "$tmp/zorv.out"; fail=1
fi
if ! cmp -s "$tmp/awk.err" "$tmp/zorv.err"; then
  echo "standard error differs (- mawk, + zorv):"; diff -u "$tmp/awk.err" "$tmp/zorv.err"; fail=1
fi
# A marked difference never excuses a sanitizer report.
if grep -q 'Sanitizer\|runtime error:' "$tmp/zorv.err"; then
  echo "sanitizer report:"; cat "$tmp/zorv.err"; exit 1
fi
for mark in known waiting; do
  [ -f "$dir/$name.$mark" ] || continue
  if [ $fail -ne 0 ]; then
    echo "$mark difference: $(head -n 1 "$dir/$name.$mark")"; exit 77
  fi
  echo "equal now: the $mark mark can go"
done
if [ $fail -ne 0 ]; then
  echo "translated program:"; cat -n "$tmp/prog.zm"
fi
exit $fail
