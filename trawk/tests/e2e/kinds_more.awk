# Values from getline are input text; the keys of a loop over an array are
# strings; sub and gsub leave a string when they replace, and the value as it
# was when they do not; a format known only at run time still takes %c of a
# string as its first character; an operand's text stays as it was given.
BEGIN {
    while ((getline line < "data/reals.txt") > 0) {
        n++; if (line > 5) big++
        keep = line
    }
    print n, big, keep
    split("10 9 8", a); a["10"] = 1
    for (k in a) if (k < 9) lt++
    print lt
    v = 5; sub(/5/, "10", v); print (v < 9)
    w = 5; sub(/x/, "y", w); print (w < 10)
    fmt = "%c%c%c|%5.1f\n"; printf fmt, "zed", 90, "1", 2.25
    f2 = "[%c]"; s = sprintf(f2, 122); print s
    total = 0; limit = 0
}
{ total += $1 }
END { print limit, total, (limit > 3) }
