BEGIN {
    s = sprintf("%d-%s-%5.2f", 42, "x", 3.14159)
    print s
    print sprintf("[%5s][%-5s][%05d][%x][%o][%c]", "ab", "ab", 42, 255, 8, 65)
    print sprintf("%e %g %G", 12345.678, 0.0001234, 1e20)
    print sprintf("%.3s|%%|%i", "abcdef", 7)
}
