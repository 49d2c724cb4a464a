# A variable the program gives only numbers holds an operand's text as
# input: it compares by the look of that text and tests true by it, until
# the program stores a number again; a for loop's own counter is a number.
FNR == 1 {
    print FILENAME ":", x, (x ? "t" : "f"), (x == 0), (x < 5), (x > 5), !x, x + 0, (x == "abc")
    for (i = 0; i < 2; i++) if (i == 0) print "i", i
    while (x < 3) { x++; if (x > 2) break }
    print x, (x == 0)
}
END { x = 0; print (x == 0), (x < 5) }
