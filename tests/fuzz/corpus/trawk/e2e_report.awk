# A small report: totals per city, the best earner, and a table.
function fmt(n) { return sprintf("%.2f", n) }
function max(a, b) { if (a > b) return a; return b }
{
    n[$3]++; sum[$3] += $4
    if ($4 + 0 > best) { best = $4; who = $1 }
    oldest = max(oldest, $2)
    names = names (names == "" ? "" : ",") $1
}
END {
    printf "%-8s %5s %10s\n", "city", "count", "total"
    for (c in n) printf "%-8s %5d %10s\n", c, n[c], fmt(sum[c]) | "sort"
    close("sort")
    print "best:", who, fmt(best)
    print "oldest:", oldest
    print "names:", names
}
