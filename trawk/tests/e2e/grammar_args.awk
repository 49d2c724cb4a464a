# Comparisons, matches and ?: need no parentheses inside the parentheses of
# printf, sprintf, substr, index and the other built-ins, nor in a
# parenthesized list before "in"; a substitution's count is a number also
# when it replaces nothing.
{
    printf("%s%s\n", $1, NF > 2 ? "+" : "-")
    s = sprintf("%d%d", NF > 2, $1 ~ /^b/); print s
    print substr($0, 1, NF > 2 ? 3 : 1), index($0, $2 > "m" ? "e" : "a")
    seen[$1 > "b", NF]++
    c = gsub(/e/, "&"); d = sub(/zzz/, "y"); print c, d, c + d
}
END { print (("c" > "b", 3) in seen), ((1, 3) in seen), (("a" > "b", 2) in seen) }
