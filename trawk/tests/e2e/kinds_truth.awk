# Truth of a value: a string is true unless empty, input text that looks like
# a number is true unless its value is 0, a number unless it is 0; an operand
# that sets a variable gives it input text.
$3 { print "pattern", NR, $3 }
!$3 { print "not", NR }
{
    x = $3; s = $3 ""
    print NR, (x ? "x" : "-") (s ? "s" : "-") ($3 && 1 ? "&" : "-") (0 || $3 ? "|" : "-")
    if (flag) print "flag", flag
    while (x) { print "while", x; x = "" }
}
END { z = "0"; if (z) print "z"; y = 0; if (!y) print "y"; w = "0.0" + 0; if (!w) print "w" }
