# One-character separators that are special in patterns are taken literally.
BEGIN {
    n = split("a.b.c", p, "."); print n, p[1], p[3]
    n = split("x|y", p, "|"); print n, p[2]
    n = split("1+2+3", p, "+"); print n, p[3]
    n = split("a b  c", p, " "); print n, p[3]
    n = split("k=v;k2=v2", p, /[=;]/); print n, p[4]
    s = "2024-01-15"; split(s, d, "-"); print d[3] "/" d[2] "/" d[1]
}
