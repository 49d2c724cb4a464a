# close gives a pipe's exit status, 0 for a file, -1 for what is not open.
{
    print $0 | "cat >/dev/null; exit 3"
    r1 = close("cat >/dev/null; exit 3")
    "echo in; exit 5" | getline line
    r2 = close("echo in; exit 5")
    print $0 > "out.txt"
    r3 = close("out.txt")
    r4 = close("never opened")
    getline first < "data/small.txt"
    r5 = close("data/small.txt")
    r6 = close("data/small.txt")
    print "piped" | "cat"
    r7 = close("cat")
    "kill -9 $$" | getline
    r8 = close("kill -9 $$")
    print r1, r2, r3, r4, r5, r6, r7, r8, line, first
}
