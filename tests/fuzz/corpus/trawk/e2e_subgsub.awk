{
    u = $3; sub(/^./, "X", u); print u
    s = $0
    n = gsub(/o/, "0", s); print n, s
    t = $0; sub(/[a-z]+/, "<&>", t); print t
    gsub(/ /, "_"); print
}
