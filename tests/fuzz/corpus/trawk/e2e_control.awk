BEGIN {
    for (i = 0; i < 10; i++) { if (i == 2) continue; if (i == 6) break; printf "%d ", i }
    print ""
    n = 3; while (n > 0) { print "while", n; n-- }
    do { print "do", n; n++ } while (n < 2);
    if (n == 2) print "two"; else if (n == 3) print "three"; else print "other"
}
