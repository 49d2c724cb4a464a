#!/usr/bin/env bash
# Awk programs translated by trawk and run by zorv, against mawk, over a 50 MB
# generated input (MB sets the size). Each pair must print the same; then the
# best cpu time (user + sys) of $RUNS runs and the ratio zorv / mawk (the
# words program prints in hash order: its output is compared sorted). Then,
# over the same input, plain Zorv programs of the same shape against python3
# (bench/split_*.zm and .py). Names given as arguments (sum, count, grep, cols,
# words, split_ws, split_comma) pick some. Builds nothing: run
# `cmake --build --preset release` first.
set -euo pipefail
cd "$(dirname "$0")/.."
zorv=build/release/zorv
trawk=build/release/trawk
for p in "$zorv" "$trawk"; do
  [ -x "$p" ] || { echo "missing $p: build the release preset first" >&2; exit 1; }
done
command -v mawk >/dev/null || { echo "mawk is not installed" >&2; exit 1; }
runs=${RUNS:-3}
mb=${MB:-50}
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(sum count grep cols words split_ws split_comma)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Records of four fields: a word, one of 1000 keys, a number, a word; the cols
# program reads them with commas between the fields.
mawk -v mb="$mb" 'BEGIN {
    srand(7); want = mb * 1024 * 1024
    split("alpha beta gamma delta abacus crab stab label", w, " ")
    while (size < want) {
        line = w[int(rand() * 8) + 1] " k" int(rand() * 1000) " " int(rand() * 1000) " " w[int(rand() * 8) + 1] int(rand() * 100)
        print line; size += length(line) + 1
    }
}' >"$work/in.txt"
tr ' ' ',' <"$work/in.txt" >"$work/in.csv"

# best cpu time of $runs runs, in seconds
best_cpu() {
  local best_t= t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null; } 2>&1 | awk '{printf "%.3f", $1 + $2}')
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
  done
  echo "$best_t"
}

# the python3 binary itself, not a wrapper in front of it
python=$(python3 -c 'import sys; print(sys.executable)')

status=0
printf '%-11s %10s %10s %8s\n' program "zorv s" "mawk s" ratio
for name in "${names[@]}"; do
  case $name in split_*) continue ;; esac
  prog=bench/trawk_$name.awk
  input=$work/in.txt
  [ "$name" = cols ] && input=$work/in.csv
  if ! "$trawk" "$prog" >"$work/$name.zm" 2>"$work/err"; then
    printf '%-11s trawk failed: %s\n' "$name" "$(head -n 1 "$work/err")"; status=1; continue
  fi
  if ! "$zorv" "$work/$name.zm" "$input" >"$work/z.out" 2>"$work/err"; then
    printf '%-11s zorv failed: %s\n' "$name" "$(head -n 1 "$work/err")"; status=1; continue
  fi
  mawk -f "$prog" "$input" >"$work/m.out"
  if [ "$name" = words ]; then
    sort "$work/z.out" >"$work/z.sorted" && mv "$work/z.sorted" "$work/z.out"
    sort "$work/m.out" >"$work/m.sorted" && mv "$work/m.sorted" "$work/m.out"
  fi
  if ! cmp -s "$work/z.out" "$work/m.out"; then
    printf '%-11s the two print different results\n' "$name"; status=1; continue
  fi
  tz=$(best_cpu "$zorv" "$work/$name.zm" "$input")
  tm=$(best_cpu mawk -f "$prog" "$input")
  printf '%-11s %10s %10s %8s\n' "$name" "$tz" "$tm" "$(awk "BEGIN{printf \"%.2f\", $tz / $tm}")"
done
header=
for name in "${names[@]}"; do
  case $name in split_*) ;; *) continue ;; esac
  if [ -z "$header" ]; then
    printf '%-11s %10s %10s %8s\n' program "zorv s" "python3 s" ratio; header=1
  fi
  input=$work/in.txt
  [ "$name" = split_comma ] && input=$work/in.csv
  "$zorv" "bench/$name.zm" "$input" >"$work/z.out" 2>"$work/err" ||
    { printf '%-11s zorv failed: %s\n' "$name" "$(head -n 1 "$work/err")"; status=1; continue; }
  "$python" "bench/$name.py" "$input" >"$work/p.out"
  if ! cmp -s "$work/z.out" "$work/p.out"; then
    printf '%-11s the two print different results\n' "$name"; status=1; continue
  fi
  tz=$(best_cpu "$zorv" "bench/$name.zm" "$input")
  tp=$(best_cpu "$python" "bench/$name.py" "$input")
  printf '%-11s %10s %10s %8s\n' "$name" "$tz" "$tp" "$(awk "BEGIN{printf \"%.2f\", $tz / $tp}")"
done
exit $status
