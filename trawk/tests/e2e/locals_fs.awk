# A function's local array starts empty at each call, recursive or not; FS
# set in a rule splits the records after it; length of a number is that of
# its CONVFMT text; a command given to a pipe runs through the shell, and
# close gives its exit status.
function depth(n,   seen) { seen[n] = 1; if (n > 0) depth(n - 1); return length(seen) }
function tally(w,   c, i, n) { n = split(w, c, ":"); for (i in c) c[i] = 0; return length(c) + n }
NR == 2 { FS = ":" }
{ print $1, depth(NR), tally($1) }
END {
    print length(1 / 3), length(12), length(2 ^ 31), length(0.1 + 0.2)
    print "x" | "cat >/dev/null; exit 3"; print close("cat >/dev/null; exit 3")
    "exit 4" | getline z; print close("exit 4")
    print "y" | "cat"; print close("cat")
}
