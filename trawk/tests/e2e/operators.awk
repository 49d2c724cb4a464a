BEGIN {
    a = 7; b = 3
    print a + b, a - b, a * b, a / b, a % b, a ^ 2, -a, +b
    print a > b, a < b, a >= 7, a <= 6, a == 7, a != 7
    print (a > b) && (b > 0), (a < b) || (b < 0), !a, !0
    x = a; x += 2; print x; x -= 1; print x; x *= 3; print x
    x /= 4; print x; x %= 4; print x; x ^= 3; print x
    i = 5; print i++, i, ++i, i, i--, i, --i, i
    s = "ab" "cd"; print s, s "ef", length(s)
    print (a > b ? "big" : "small"), (b > a ? "big" : "small")
    print "abc" ~ /b/, "abc" ~ "^a", "abc" !~ /z/
    print 2 ^ 3 ^ 2, -2 ^ 2, 10 - 2 - 3, 2 * 3 + 4 * 5
    print 1 " " 2, 1 + 2 " " 3
}
