# system runs a command after the output so far, and returns its status.
BEGIN {
    print "before"
    system("echo inside")
    print "to a pipe" | "cat"
    close("cat")
    print "after"
}
