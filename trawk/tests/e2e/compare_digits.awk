# Strings of digits alone, and strings that only nearly are, against a
# constant and against each other: numbers when both look numeric.
{
    print NR ":" ($1 > 900) ($1 < 900) ($1 == 900) ($1 == 0) ($1 != 7) ($2 >= 9) \
        ($1 < $2) ($1 == $2) ($1 > $2)
    a = $1; b = $2
    print "  " (a == 900) (a < b) (b == 7) (a == b)
}
END {
    e = substr("x", 2); n = 12
    print (e == 0) (e < 1) (e > -1) (n == 12) (n > 9)
}
