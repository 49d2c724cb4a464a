BEGIN {
    n = split("a:b:c:d", parts, ":")
    print n, parts[1], parts[4]
    n = split("  one two   three ", w)
    print n, w[1] "|" w[3]
    n = split("x1y22z", r, /[0-9]+/)
    print n, r[1], r[2], r[3]
}
