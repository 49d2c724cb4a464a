# getline reaches NAME=value operands in the same order as the main loop.
BEGIN {
    while ((getline line) > 0)
        print n, line
    print "after", n
}
