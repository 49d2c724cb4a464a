# getline that reads nothing leaves its variable, the record and the fields
# as they were.
NR == 1 {
    v = "kept"; w = "kept too"
    while ((getline line < "data/small.txt") > 0)
        n++
    r1 = (getline line < "data/small.txt")
    r2 = (getline w < "no such file")
    r3 = (getline < "no such file")
    print n, r1, r2, r3, line, w, $0, $1
}
{ last = $0 }
END {
    r = getline v
    print r, v, $0, NF
    r = getline
    print r, $0, $1, NR
}
