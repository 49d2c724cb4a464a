# print writes numbers by OFMT, integral ones as integers; text from the
# input prints as it was; concatenation and subscripts use CONVFMT.
{ sum[$1] += $3; cnt[$1]++; tot += $3; print $2, $2 + 0, $2 * 3 }
END {
    print tot, tot / NR, 10 / 2, 2 ^ 31, 2 ^ 31 - 1, -7 / 2
    for (k in sum) out[k] = k ": " sum[k] / cnt[k]
    print out["a"]; print out["b"]; print out["c"]
    x = 1 / 3; s = x ""; print s, length(s)
    h[1 / 4] = "quarter"; for (k in h) print k, h[k]
    CONVFMT = "%.2g"; t = (2 / 3) " and " (1 / 8); print t
    OFMT = "%.1f"; print 2 / 3, 100, 2.5 "", x
}
