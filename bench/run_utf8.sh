#!/usr/bin/env bash
# length and substr at the end of a 10 MB UTF-8 string, with the UTF-8
# position cache and without it: the cost of one round (a length and a substr)
# after subtracting a run that only builds the string. With the cache a round
# should cost the same whatever the string's length. Builds nothing: run
# `cmake --build --preset release` first.
set -euo pipefail
cd "$(dirname "$0")/.."
zorv=build/release/zorv
[ -x "$zorv" ] || { echo "missing $zorv: build the release preset first" >&2; exit 1; }
. bench/lib.sh
prog=bench/utf8_pos.zm
[ "$("$zorv" "$prog" 3 1)" = "$("$zorv" "$prog" 3 0)" ] || { echo "results differ" >&2; exit 1; }

cached_rounds=${CACHED_ROUNDS:-100000}
uncached_rounds=${UNCACHED_ROUNDS:-100}
t_base=$(best "$zorv" "$prog" 0 1)
t_cached=$(best "$zorv" "$prog" "$cached_rounds" 1)
t_uncached=$(best "$zorv" "$prog" "$uncached_rounds" 0)
per() { awk "BEGIN{printf \"%.3f\", ($1 - $t_base) / $2 * 1e6}"; }
us_cached=$(per "$t_cached" "$cached_rounds")
us_uncached=$(per "$t_uncached" "$uncached_rounds")
echo "10.5 MB UTF-8 string (3.5M characters); best of $runs runs"
printf '%-40s %8.3f s\n' "building the string only" "$t_base"
printf '%-40s %8.3f s   %10s us a round\n' "$cached_rounds rounds, cache on" "$t_cached" "$us_cached"
printf '%-40s %8.3f s   %10s us a round\n' "$uncached_rounds rounds, cache off" "$t_uncached" "$us_uncached"
printf '%-40s %8sx\n' "cache off / cache on, a round" "$(ratio "$us_uncached" "$us_cached")"
