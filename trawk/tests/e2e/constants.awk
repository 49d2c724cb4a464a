# Numeric constants as awk reads them: leading zeros are decimal, a constant
# that is not integral prints by OFMT, unary plus makes a number; ENVIRON is
# the environment; /dev/stdout and /dev/stderr are the program's own streams;
# a variable holding a fraction is a subscript by CONVFMT.
BEGIN {
    print 010, 007 + 1, 1e3, .5, 3.14159265, -2.5, 1e30
    OFMT = "%.2f"; print 2.5, 100, 3.14159265
    x = "3x"; print +x, -x, +"", +" 12 "
    print (ENVIRON["PATH"] != ""), ("PATH" in ENVIRON), length(ENVIRON) > 0
    print "to stdout" > "/dev/stdout"
    print "to stderr" > "/dev/stderr"
    printf "%s\n", "after" > "/dev/stdout"
    print "plain"
    print 1 - - 1, - -3, - +4, -(-5)
    r = 1 / 3; c[r] = 1; CONVFMT = "%.3g"; q = 2 / 3; c[q] = 2; n = 7; c[n] = 3
    for (k in c) if (c[k] == 1) t = k; else if (c[k] == 2) u = k
    print t, u
    print c[7]
}
