# Numeric constants as awk reads them: leading zeros are decimal, a constant
# that is not integral prints by OFMT, unary plus makes a number; ENVIRON is
# the environment; /dev/stdout and /dev/stderr are the program's own streams.
BEGIN {
    print 010, 007 + 1, 1e3, .5, 3.14159265, -2.5, 1e30
    OFMT = "%.2f"; print 2.5, 100, 3.14159265
    x = "3x"; print +x, -x, +"", +" 12 "
    print (ENVIRON["PATH"] != ""), ("PATH" in ENVIRON), length(ENVIRON) > 0
    print "to stdout" > "/dev/stdout"
    print "to stderr" > "/dev/stderr"
    printf "%s\n", "after" > "/dev/stdout"
    print "plain"
}
