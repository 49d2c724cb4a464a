# getline var < file reads a record without its newline.
END { while ((getline n < "data/small.txt") > 0) print "read back", n }
