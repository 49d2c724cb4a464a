# POSIX awk forms: do-while ended by a newline, newlines after ";" in a
# for header, $i/10 as division, comparisons as arguments and returned,
# (i, j) in a.
function pos(x) { return x > 0 }
function show(a, b) { print a, b }
{
    i = 0
    do {
        i++
    } while (i < NF)
    for (j = 1;
         j <= NF;
         j++)
        t += $j/10
    show($1 > 2, pos($2 - 3))
    seen[NR, $1] = 1
}
END {
    print i, t
    if ((1, 3) in seen) print "pair"
    exit t > 100
}
