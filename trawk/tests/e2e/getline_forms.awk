# getline from a file or a command leaves NR alone and returns -1 for a
# missing file; plain getline counts NR; getline var < file drops the
# newline; output files open when first written.
NR == 1 {
    print "missing:", (getline x < "data/none.txt")
    while ((getline line < "data/letters.txt") > 0) { n++; last = line }
    print "read", n, "NR still", NR, "[" last "]"
    "echo piped" | getline y; print y, NR
    getline; print "next record", NR, $0
    getline z; print "into z", NR, z, $0
}
END { print NR; print "done" > "out.txt"; close("out.txt"); while ((getline l < "out.txt") > 0) print "file:", l }
