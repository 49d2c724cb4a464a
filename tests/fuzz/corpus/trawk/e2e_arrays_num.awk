{ line[NR] = $0; total[$3] += $4 }
END {
    for (i = NR; i > 0; i--) print i, line[i]
    for (c in total) print c, total[c] | "sort"
    close("sort")
    n = split("", line)
    for (k in line) n++
    print n
}
