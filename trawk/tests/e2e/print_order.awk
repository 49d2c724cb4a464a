# A print list and a call's arguments are read left to right: an item that
# changes a variable, a field or RSTART does not change an earlier item.
function pair(a, b) { return a "-" b }
{
    RSTART = 0
    print RSTART, match($0, /b+/), RSTART, RLENGTH
    print $1, ($1 = "z"), $1, $0
    n = NR; print n, n++, n, pair(n, ++n), n
    s = $2; print s, gsub(/b/, "c", s), s
    printf "%s %s %s\n", $2, sub(/./, "y", $2), $2
}
