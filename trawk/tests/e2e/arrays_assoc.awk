# Every array is associative: split targets too; (i, j) in a with SUBSEP,
# delete of an element and of a whole array, arrays passed by reference.
function fill(arr, n,  i) { for (i = 1; i <= n; i++) arr[i] = i * i }
function total(arr,  k, s) { for (k in arr) s += arr[k]; return s }
{
    n = split($0, w)
    w["extra"] = "x"; w[n + 5] = "far"
    cnt = 0; for (k in w) cnt++
    print n, cnt, w[1], w[n + 5]
    grid[NR, n] = $1
}
END {
    fill(sq, 4); print total(sq)
    delete sq[2]; print total(sq), (2 in sq) ? "y" : "n", (3 in sq) ? "y" : "n"
    delete sq; print total(sq) + 0, length(sq[9])
    for (k in grid) { split(k, ij, SUBSEP); out[ij[1]] = ij[2] ":" grid[k] }
    for (i = 1; i <= NR; i++) if ((i, 2) in grid) print i, out[i]
    if (!((1, 1) in grid)) print "no 1,1"
}
