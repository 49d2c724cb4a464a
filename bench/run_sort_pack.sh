#!/usr/bin/env bash
# sort of 1,000,000 random numbers (numeric block) and of 1,000,000 random
# strings (default order), and a pack/unpack loop over 1,000,000 records, each
# against a python3 program doing the same work: best cpu time (user + sys) of
# $RUNS runs each, and the ratio zorv / python3. Builds nothing: run
# `cmake --build --preset release` first.
set -euo pipefail
cd "$(dirname "$0")/.."
zorv=build/release/zorv
[ -x "$zorv" ] || { echo "missing $zorv: build the release preset first" >&2; exit 1; }
runs=${RUNS:-3}
# the interpreter binary itself: a wrapper script would add its own start-up
python=$(python3 -c 'import sys; print(sys.executable)')

# best cpu time of $runs runs, in seconds
best_cpu() {
  local best_t= t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null; } 2>&1 | awk '{printf "%.3f", $1 + $2}')
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
  done
  echo "$best_t"
}

printf '%-12s %10s %10s %8s\n' benchmark "zorv s" "python3 s" ratio
for name in sort_num sort_str pack; do
  [ "$("$zorv" "bench/$name.zm")" = "$("$python" "bench/$name.py")" ] ||
    { echo "$name: the two programs print different results" >&2; exit 1; }
  tz=$(best_cpu "$zorv" "bench/$name.zm")
  tp=$(best_cpu "$python" "bench/$name.py")
  printf '%-12s %10s %10s %8s\n' "$name" "$tz" "$tp" "$(awk "BEGIN{printf \"%.2f\", $tz / $tp}")"
done
