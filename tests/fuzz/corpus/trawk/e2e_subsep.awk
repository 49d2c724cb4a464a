# Multi-subscript elements are joined with SUBSEP.
{ seen[$1, $3]++ }
END {
    for (k in seen) { split(k, p, SUBSEP); print p[1] "/" p[2], seen[k] | "sort" }
    close("sort")
}
