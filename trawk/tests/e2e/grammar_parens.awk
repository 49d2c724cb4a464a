# A parenthesised test is a term: it joins the text after it, and a
# function returns it joined; ++ and -- of a field add, and NF = n gives n.
function f(v) { return (v < 9) " " (v ~ /1/) (v && 0) }
BEGIN {
    x = (1 < 2) " x"; print x
    y = (1 < 2) (3 < 4) ((1 || 0)) (("a" ~ /b/)); print y
    print f(1), f(10)
    if ((1 < 2)) print "y"
}
{ $1++; print; print $2--, $2, ++$3, --$3; print; print (NF = 2), NF; print }
