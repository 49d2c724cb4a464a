# Comparisons are numeric when both sides are numbers or numeric text from
# the input, string otherwise; their values are 1 and 0 wherever used.
function big(x) { return x > 5 }
{
    print NR, ($1 < $2), ($2 == $3), ($1 > 1), ($3 >= 10), ("1root" > 1), ($1 == "10")
    t = $2 < $3; print "t=" t, big($3), big($1) ? "big" : "small"
    if ($3 > $2) n++
}
END {
    print n, (n > 2), (x == 0), (x == ""), (!x), (1 && 0), (0 || 2)
    split("10 9 abc", v); print (v[1] > v[2]), (v[3] > v[1])
    print ("10" < "9"), (10 < 9), ("a" ~ /a/), ("a" ~ "b")
}
