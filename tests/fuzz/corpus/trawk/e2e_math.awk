BEGIN {
    print int(3.9), int(-3.9), int("42abc"), sqrt(16), exp(0), log(1)
    printf "%.4f %.4f %.4f %.4f\n", sin(1), cos(0), atan2(1, 1) * 4, exp(1)
    print 7 % 3, 2 ^ 10, (2 ^ 0.5 > 1.41)
    print 1e3, 100000, 123456789, 0.5, 1 / 4
}
