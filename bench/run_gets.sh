#!/usr/bin/env bash
# The line reader (one value, record by record) against wc -l on the same
# 100 MB file, for lines and a two-byte separator. Builds nothing: run
# `cmake --build --preset release` first.
set -euo pipefail
cd "$(dirname "$0")/.."
gets=build/release/bench/sv_gets_lines
lines_bin=build/release/bench/io_lines
for b in "$gets" "$lines_bin"; do
  [ -x "$b" ] || { echo "missing $b: build the release preset first" >&2; exit 1; }
done
. bench/lib.sh

"$lines_bin" write "$file" "$mb"
size=$(stat -c %s "$file")
lines=$(wc -l < "$file")
"$gets" "$file" | grep -q "^$lines records $size bytes" || { echo "line count differs" >&2; exit 1; }
echo "file: $size bytes, $lines lines; best of $runs runs"

t_lines=$(best "$gets" "$file")
t_sep=$(best "$gets" "$file" "g
")
t_slurp=$(best "$gets" "$file" undef)
t_wc=$(best wc -l "$file")

printf '%-34s %8.3f s   %5sx wc -l\n' "lines (sv_gets_lines)" "$t_lines" "$(ratio "$t_lines" "$t_wc")"
printf '%-34s %8.3f s   %5sx wc -l\n' "two-byte separator" "$t_sep" "$(ratio "$t_sep" "$t_wc")"
printf '%-34s %8.3f s   %5sx wc -l\n' "whole file" "$t_slurp" "$(ratio "$t_slurp" "$t_wc")"
printf '%-34s %8.3f s\n' "wc -l FILE" "$t_wc"
