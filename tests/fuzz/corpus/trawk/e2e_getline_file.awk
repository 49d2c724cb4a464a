BEGIN {
    while ((getline line < "data/small.txt") > 0) print "line", line
    close("data/small.txt")
    getline < "data/small.txt"; print "first", $0, NF
    while (("echo one two; echo three" | getline) > 0) print "cmd", $1, NF
    "date +%Y >/dev/null; echo fixed" | getline v; print "var", v
}
