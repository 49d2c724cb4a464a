BEGIN {
    a = 7; b = 3
    print a + b, a - b, a * b, a / 2, a % b, a ^ 2, -a, +b
    if ((a > b) && (b > 0)) print "and"
    if ((a < b) || (b < 0)) print "or"; else print "not or"
    if (!(a == 7)) print "not 7"; else print "7"
    x = a; x += 2; print x; x -= 1; print x; x *= 3; print x
    x /= 4; print x; x %= 4; print x; x ^= 3; print x
    i = 5; j = i++; print j, i; j = ++i; print j, i; j = i--; print j, i; j = --i; print j, i
    s = "ab" "cd"; print s, s "ef", length(s)
    print ((a > b) ? "big" : "small"), ((b > a) ? "big" : "small")
    print ("abc" ~ /b/), ("abc" ~ "^a"), ("abc" !~ /z/)
    print 2 ^ 3 ^ 2, -2 ^ 2, 10 - 2 - 3, 2 * 3 + 4 * 5
    print 1 " " 2, 1 + 2 " " 3
}
