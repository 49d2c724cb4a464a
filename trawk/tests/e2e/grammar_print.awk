# Tests in print lists without parentheses, ! binding tighter than ~ and the
# comparisons, length of an array and length alone.
{
    a = $1; b = $2
    print !a, !b, a && b, a || b, !a || b
    print $3 ~ /^x/, $3 !~ "y", a ~ 1 && b, "k" in seen
    print a && b ? "both" : "not both", 1 < 2, a < b
    printf "%s %s\n", !a ~ "1", !$3 == 0
    print !/x/, !a * 2, -!b
    seen["k"] = $0
    n = split($0, parts)
    print length(parts), length(seen), length, (length)
    if (length > 5 && !(a == b)) print "long"
}
