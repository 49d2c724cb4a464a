# A field or a variable against a number constant: numbers when the value
# looks like one, text otherwise, on either side and for each operator.
{
    print NR ":" ($1 > 900) ($1 >= 900) ($1 < 900) ($1 <= 900) ($1 == 900) ($1 != 900) \
        (900 < $1) (900 == $1) ($1 > 1e2) ($1 < -1) ($1 == 0) ($1 > 899.5)
    v = $1
    print "  " (v > 900) (900 >= v) (v != 950) (unset == 0) (unset < 1) (unset > -1)
    if ($1 > 900) over++
}
END { print over + 0, (over > 3), (NR == 12) }
