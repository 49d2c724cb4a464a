# A report over a table: per-group sums and averages with printf, a
# function with a local array, lines reversed, output split into files.
function maxof(arr,  k, best, first) {
    first = 1
    for (k in arr) if (first || arr[k] > best) { best = arr[k]; first = 0 }
    return best
}
NR == 1 { next }
{
    sum[$2] += $3; n[$2]++; total += $3
    line[NR] = $0
    print $1 > ("dept_" $2 ".txt")
}
END {
    printf "%-6s %3s %10s %9s\n", "dept", "n", "total", "average"
    "echo eng hr sales" | getline depts
    k = split(depts, d, " ")
    for (i = 1; i <= k; i++)
        printf "%-6s %3d %10.2f %9.3f\n", d[i], n[d[i]], sum[d[i]], sum[d[i]] / n[d[i]]
    print "total", total, "mean", total / (NR - 1), "max", maxof(sum)
    for (i = NR; i > 1; i--) print line[i]
}
