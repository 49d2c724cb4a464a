# An element read through a subscript with side effects, and a function's
# result passed before a later call in the same list, keep their kinds: a
# string compares as a string, input by its look, a number prints by OFMT.
function f(p, q) { return (p < 10) " " (q < 10) }
function g(v) { if (v) return "5"; return 5 }
{ a[n++] = $1; a[n++] = "0" $1; a[n++] = $1 + 0.5; b[m++] = "5"; b[m++] = 5; b[m++] = $1 }
END {
    OFMT = "%.2f"
    for (i = 0; i < n; ) { print a[i++], (a[i - 1] < 10), (a[i++] < 10), a[i++] }
    i = 0; print (a[i++] ? "t" : "f"), (a[i++] ? "t" : "f"), a[i++] ""
    j = 3; x = a[j++]; print x, (x < 10); y = a[j++]; print y, (y < 10)
    print f(g(1), g(0)), f(g(0), g(1)); i = 0; print f(b[i++], b[i++]), f(b[i++], g(1))
    print sprintf("%c", g(1)), sprintf("%c%c", g(1), g(0))
    fmt = "%c%c|%s"; print sprintf(fmt, g(1), g(0), g(1)); j = 0; printf fmt "\n", g(1), b[j++], g(0)
}
