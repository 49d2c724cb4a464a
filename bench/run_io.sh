#!/usr/bin/env bash
# Line I/O over one 100 MB file made in /tmp (and removed): zorv programs
# against python3 (bytes mode), cat and wc -l, with the best cpu time (user +
# sys) of $RUNS runs and the ratios; then the buffered layer's own line loop
# (bench/io_lines.cpp) against cat and wc -l. The -n and -p runs print
# "skipped" while the switches do not run. Builds nothing: run
# `cmake --build --preset release` first.
set -euo pipefail
cd "$(dirname "$0")/.."
zorv=build/release/zorv
bin=build/release/bench/io_lines
for b in "$zorv" "$bin"; do
  [ -x "$b" ] || { echo "missing $b: build the release preset first" >&2; exit 1; }
done
runs=${RUNS:-3}
mb=${MB:-100}
# the interpreter binary itself: a wrapper script would add its own start-up
python=$(python3 -c 'import sys; print(sys.executable)')
work=$(mktemp -d /tmp/zorv-io.XXXXXX)
trap 'rm -rf "$work"' EXIT
file=$work/lines.txt
copy=$work/copy.txt

# best cpu time of $runs runs, in seconds
best_cpu() {
  local best_t= t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null; } 2>&1 | awk '{printf "%.3f", $1 + $2}')
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
  done
  echo "$best_t"
}
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
row() { printf '%-36s %8s s  %s\n' "$1" "$2" "${3:-}"; }

"$bin" write "$file" "$mb"
lines=$(wc -l < "$file")
echo "file: $(stat -c %s "$file") bytes, $lines lines; best cpu time of $runs runs"
status=0

"$zorv" bench/io_copy.zm "$file" "$copy"
if cmp -s "$file" "$copy"; then
  t_copy=$(best_cpu "$zorv" bench/io_copy.zm "$file" "$copy")
  t_pcopy=$(best_cpu "$python" bench/io_copy.py "$file" "$copy")
  t_cat=$(best_cpu sh -c "cat '$file' > '$copy'")
  row "zorv io_copy.zm" "$t_copy" "$(ratio "$t_copy" "$t_pcopy")x python3, $(ratio "$t_copy" "$t_cat")x cat"
  row "python3 io_copy.py" "$t_pcopy"
  row "cat FILE > COPY" "$t_cat"
else
  echo "io_copy.zm: the copy differs"; status=1
fi

if [ "$("$zorv" bench/io_lines.zm "$file")" = "$lines" ] &&
   [ "$("$python" bench/io_lines.py "$file")" = "$lines" ]; then
  t_lines=$(best_cpu "$zorv" bench/io_lines.zm "$file")
  t_plines=$(best_cpu "$python" bench/io_lines.py "$file")
  t_wc=$(best_cpu wc -l "$file")
  row "zorv io_lines.zm" "$t_lines" "$(ratio "$t_lines" "$t_plines")x python3, $(ratio "$t_lines" "$t_wc")x wc -l"
  row "python3 io_lines.py" "$t_plines"
  row "wc -l FILE" "$t_wc"
else
  echo "io_lines: a line count differs"; status=1
fi

n_prog='$n++; END { print "$n\n" }'
if [ "$("$zorv" -ne "$n_prog" "$file" 2>/dev/null)" = "$lines" ]; then
  t_n=$(best_cpu "$zorv" -ne "$n_prog" "$file")
  row "zorv -ne '\$n++; END {...}' FILE" "$t_n" "$(ratio "$t_n" "$t_wc")x wc -l"
else
  row "zorv -ne '\$n++; END {...}' FILE" skipped
fi
if "$zorv" -pe 1 "$file" 2>/dev/null | cmp -s - "$file"; then
  t_p=$(best_cpu sh -c "'$zorv' -pe 1 '$file' > '$copy'")
  row "zorv -pe 1 FILE > COPY" "$t_p" "$(ratio "$t_p" "$t_cat")x cat"
else
  row "zorv -pe 1 FILE > COPY" skipped
fi

# the buffered layer alone, through the public functions
t_ccopy=$(best_cpu "$bin" copy "$file" "$copy")
t_ccount=$(best_cpu "$bin" count "$file")
row "io_lines copy (public functions)" "$t_ccopy" "$(ratio "$t_ccopy" "$t_cat")x cat"
row "io_lines count (public functions)" "$t_ccount" "$(ratio "$t_ccount" "$t_wc")x wc -l"
exit "$status"
