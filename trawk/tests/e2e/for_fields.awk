# Counted loops over the fields: from 1 up, from 0 (field 0 is the record),
# and bodies that change the counter, which may then reach field 0.
function f(x) { i = 0; return x }
{
    for (i = 1; i <= NF; i++) n[$i]++
    s = ""; for (i = 2; i <= NF; i++) s = s "<" $i ">"
    print s
    s = ""; for (i = 0; i <= NF; i++) s = s "[" $i "]"
    print s
    s = ""; for (i = 1; i <= NF; i++) { if (i == 2) i -= 2; s = s "," $i; if (length(s) > 40) break }
    print s
    s = ""; for (i = 1; i <= NF; i++) { s = s $i "/" f($i) "/" ; if (length(s) > 60) break }
    print s
    s = ""; for (i = 1; i <= 2; i++) for (j = 1; j <= NF; j++) s = s $i $j " "
    print s
    s = ""; for (k = 1; k <= 3; k++) { s = s $k; sub(/1/, "2", k) }
    print s, k
}
END { for (w in n) c++; print c, n["the"] + 0, i, j }
