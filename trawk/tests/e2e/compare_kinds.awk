# A variable given string values and other values by plain assignments
# compares, prints and converts by the kind of value it holds now.
function show(tag) { print tag ":" (x < 9) (x == 10) (a < b) (a == b) (u < 1) }
BEGIN {
    x = "10"; a = "10"; b = "9"; show("strings")
    x = 10; a = 10; show("x, a numbers")
    b = 9; show("all numbers")
    b = "9"; show("b a string again")
    y = "0.10"; print y, y + 0; y = 0.1 * 3; print y; y = y ""; print y
    OFMT = "%.2f"; y = 2 / 3; print y; y = sprintf("%.4f", y); print y
    c = "65"; printf "%c|", c; c = 66; printf "%c|", c; c = "7x"; printf "%c\n", c
    if ((s = "5") < 10) print "assigned string compares as a string"; else print "as a number"
    z = "00"; print (z == 0); z = 0; print (z == 0)
}
{
    x = $1; print NR ":" (x < 9) (x == $1) (x > "a")
    x = "k" $1; print NR "s:" (x < 9)
}
END { print "end:" (x < 9) (w < 9) }
