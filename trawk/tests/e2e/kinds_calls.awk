# A function's parameters take the kinds of its arguments and its results
# the kinds of what it returns: a maximum of fields and numbers prints each
# as awk does, and a string result compares as a string.
function max(p, q) { return p > q ? p : q }
function pick(v, w) { if (w) return v; return "0" v }
function count(n,   i) { for (i = 0; n > 0; n--) i++; return i }
function first(s) { return substr(s, 1, 1) }
{
    m = max(m, $1); print NR, m, max($1, 0.5), max(1 / 3, $1)
    r = pick($1, 1); t = pick($1, 0)
    print (r < 10), (t < 10), (pick($1, 0) < 10), (pick($1, 1) < 10)
    printf "%c%c|", pick(66, 1), pick(66, 0); printf "%s\n", first($2)
    if (pick(0, 0)) print "string 00 is true"
    if (!pick($3, 1)) print "input", $3, "is false"
}
END { print m, count(3), max("abc", "abd"), (max("10", "9") == "9") }
