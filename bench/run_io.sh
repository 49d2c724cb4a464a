#!/usr/bin/env bash
# Buffered line I/O through the public functions against cat and wc -l on the
# same 100 MB file. Builds nothing: run `cmake --build --preset release` first.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bench/io_lines
[ -x "$bin" ] || { echo "missing $bin: build the release preset first" >&2; exit 1; }
. bench/lib.sh

"$bin" write "$file" "$mb"
size=$(stat -c %s "$file")
lines=$(wc -l < "$file")
echo "file: $size bytes, $lines lines; best of $runs runs"

t_write=$(best "$bin" write "$work/w.txt" "$mb")
t_copy=$(best "$bin" copy "$file" "$work/copy.txt")
cmp -s "$file" "$work/copy.txt" || { echo "copy differs" >&2; exit 1; }
t_cat=$(best sh -c "cat '$file' > '$work/cat.txt'")
t_count=$(best "$bin" count "$file")
t_wc=$(best wc -l "$file")
"$bin" count "$file" | grep -q "^$lines lines" || { echo "count differs" >&2; exit 1; }

printf '%-34s %8.3f s\n' "write lines (io_lines write)" "$t_write"
printf '%-34s %8.3f s   %5sx cat\n' "copy lines (io_lines copy)" "$t_copy" "$(ratio "$t_copy" "$t_cat")"
printf '%-34s %8.3f s\n' "cat FILE > COPY" "$t_cat"
printf '%-34s %8.3f s   %5sx wc -l\n' "read lines (io_lines count)" "$t_count" "$(ratio "$t_count" "$t_wc")"
printf '%-34s %8.3f s\n' "wc -l FILE" "$t_wc"
