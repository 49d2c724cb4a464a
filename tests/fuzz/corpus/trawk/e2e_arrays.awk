{ for (i = 1; i <= NF; i++) count[$i]++ }
END {
    for (w in count) print w, count[w] | "sort"
    close("sort")
    if ("fox" in count) print "fox seen"
    if (!("cat" in count)) print "no cat"
    delete count["fox"]
    if (!("fox" in count)) print "fox gone"
    n = 0; for (w in count) n++; print n, "left"
}
