# A function's local array starts empty at each call, recursive or not, and
# an array passed under its own name is the caller's; FS
# set in a rule splits the records after it; length of a number is that of
# its CONVFMT text; a command given to a pipe runs through the shell, and
# close gives its exit status.
function depth(n,   seen) { seen[n] = 1; if (n > 0) depth(n - 1); return length(seen) }
function tally(w,   c, i, n) { n = split(w, c, ":"); for (i in c) c[i] = 0; return length(c) + n }
function isort(A, n,   i, j, t) {
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && A[j - 1] > A[j]; j--) { t = A[j - 1]; A[j - 1] = A[j]; A[j] = t }
}
NR == 2 { FS = ":" }
{ print $1, depth(NR), tally($1) }
END {
    print length(1 / 3), length(12), length(2 ^ 31), length(0.1 + 0.2)
    A[1] = "m"; A[2] = "b"; A[3] = "x"; isort(A, 3); print A[1], A[2], A[3]
    print "x" | "cat >/dev/null; exit 3"; print close("cat >/dev/null; exit 3")
    "exit 4" | getline z; print close("exit 4")
    print "y" | "cat"; print close("cat")
}
