# Shared by the benchmark runners: a scratch directory with the test file, the
# best wall time of $runs runs, and ratios.
runs=${RUNS:-5}
mb=${MB:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/lines.txt

# best wall time of $runs runs, in seconds
best() {
  local best_t=
  for _ in $(seq "$runs"); do
    local t0 t1 t
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    t=$(awk "BEGIN{print $t1 - $t0}")
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
  done
  echo "$best_t"
}

ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
