{
    if (x) y = 1
    else if (z) y = 2
    else { y = 3 }
    while (i < 3) { i++; if (i == 2) continue; if (i > 5) break }
    do { j++ } while (j < 5); for (;;) break
    for (k in seen) delete seen[k]
    if ($1 == "") next
    exit 2
}
END { exit }
