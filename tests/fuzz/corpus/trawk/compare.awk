BEGIN { n = 0; s = "a" }
{
    if ($1 == "x") print
    if (x == y) print "both unknown"
    if (n == 3) print "numeric"
    if (n == y) print "mixed"
    if (n < "10") print "string constant"
    if (f(1) > 2) print "call"
    if (a != b && c >= d) print "two"
}
function f(v) { return v * 2 }
