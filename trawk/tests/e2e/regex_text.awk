# A "$" inside a bracket expression or before more pattern is never a
# variable; sub's replacement follows awk's rules for backslashes and "&",
# constant or not; "\v" is a vertical tab.
/[$^]/ { print "dollar or caret:", $0 }
/a$|^x/ { print "anchored:", $0 }
/[^]a-z.+{}$^\\[]/ { print "other:", $0 }
{
    s = $0; sub(/b/, "\\&", s); t = $0; sub(/b/, "\\\\&", t); u = $0; gsub(/b/, "[&]", u)
    r = "\\\\&"; v = $0; sub(/b/, r, v); q = "<\\&>"; w = $0; gsub(/b/, q, w)
    print s, t, u, v, w
}
END { x = "a\vb"; print length(x), index(x, "\v") }
