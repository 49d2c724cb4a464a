# The program may edit its operands before they are read: an emptied one is
# passed over, ARGC may grow with a new one or shrink.
BEGIN {
    ARGV[1] = ""
    ARGV[ARGC++] = "data/one.txt"
    n = ARGC; ARGC += 0; print n, ARGC, ++ARGC, ARGC--, ARGC
}
{ print FILENAME, FNR, $0 }
END { print NR }
