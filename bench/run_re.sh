#!/usr/bin/env bash
# Pattern matching against python3's re: a literal search in 50 MB (re_literal),
# a word count over 10 MB with //g (re_words), an alternation of 100 words
# against 200,000 lines (re_alt) and an s///g rewrite of 5 MB (re_subst). Each
# pair must print the same; then the best cpu time (user + sys) of $RUNS runs
# of each and the ratio zorv / python3. Names given as arguments pick some.
# A pair that fails or differs is reported and the rest still run; the exit
# status is then 1. Builds nothing: run `cmake --build --preset release` first.
set -euo pipefail
cd "$(dirname "$0")/.."
zorv=build/release/zorv
[ -x "$zorv" ] || { echo "missing $zorv: build the release preset first" >&2; exit 1; }
runs=${RUNS:-3}
# the interpreter binary itself: a wrapper script would add its own start-up
python=$(python3 -c 'import sys; print(sys.executable)')
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(re_literal re_words re_alt re_subst)

# best cpu time of $runs runs, in seconds
best_cpu() {
  local best_t= t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null; } 2>&1 | awk '{printf "%.3f", $1 + $2}')
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
  done
  echo "$best_t"
}

status=0
err=$(mktemp)
trap 'rm -f "$err"' EXIT
printf '%-12s %10s %10s %8s\n' benchmark "zorv s" "python3 s" ratio
for name in "${names[@]}"; do
  if ! out_z=$("$zorv" "bench/$name.zm" 2>"$err"); then
    printf '%-12s zorv failed: %s\n' "$name" "$(head -n 1 "$err")"
    status=1
    continue
  fi
  if [ "$out_z" != "$("$python" "bench/$name.py")" ]; then
    printf '%-12s the two programs print different results\n' "$name"
    status=1
    continue
  fi
  tz=$(best_cpu "$zorv" "bench/$name.zm")
  tp=$(best_cpu "$python" "bench/$name.py")
  printf '%-12s %10s %10s %8s\n' "$name" "$tz" "$tp" "$(awk "BEGIN{printf \"%.2f\", $tz / $tp}")"
done
exit "$status"
