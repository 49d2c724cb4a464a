# Text from the input, a key or a string constant keeps its form when it is
# printed or joined, even after being used as a number; computed numbers go
# through OFMT and CONVFMT.
{
    x = $1; total += x
    k = "2.50"; half = k / 2
    print x, x + 0, x * 2, total, k, half
    s = x "|" k; print s
    y = x; y += 0; print y
    n = $2; n++; print n
    c[x] = 1
}
END { for (key in c) if (key > 1) print key, key * 1 }
