# BEGIN and END without main actions read the input too; an exit status
# from END is the program's.
BEGIN { print "start" }
END { print "read " NR; exit (NR > 3 ? 2 : 0) }
