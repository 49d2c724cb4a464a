BEGIN {
    x = 3.14159265
    print x, x * 2, 1 / 3, 100, 1e6, 0.1 + 0.2
    OFMT = "%.2f"
    print x, 17, 2 / 3
    CONVFMT = "%.3f"
    y = x ""
    print y
}
