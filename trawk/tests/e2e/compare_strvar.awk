# A variable that the program only ever gives string values compares as a
# string, even when its text looks like a number; unset, it is "" and 0; one
# also given a field, a number or a parameter is decided by its value; a key
# from a loop over an array is a string.
BEGIN {
    z = "00"; a = "10"; b = "9"; s = "1" "0"; t = substr("0123", 2, 2)
    print (z == 0) (z == "0") (a < b) (a < 9) (a > 9) (s == 10) (s < 9) (t == 12) (t < 3)
    print (u == 0) (u == "") (u < 1) (0 == u) (u == $1)
    p = sprintf("%d", 7); print (p == 7.0) (p < 10) (7 == p) (p == a) (a > b)
    c = "65"; printf "%c%c|", c, 65; printf "%c\n", z
    n = "12"; n = n + 0; print (n == 12.0) (n < 9)
    m = "5"; m++; print (m == 6) (m < 10)
    for (k in arr) q = k
    g = "8"; split("8 x", arr); for (k in arr) if (arr[k] == "x") g = k; print (g < 10)
    f("3"); print (r < 10)
}
function f(r) { r = "30"; h = r; return h }
{
    print NR ":" ($1 == w) (w == "") (w < $1) (w > 1)
    w = $1 "" $2
}
