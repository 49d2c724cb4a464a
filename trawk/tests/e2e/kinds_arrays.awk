# Array elements keep the kind of what was stored: input text prints as it
# was read and compares by its look, a string constant compares as a string,
# a computed number prints by OFMT; split gives input text again, delete and
# passing an array to a function keep the kinds with the values.
function put(arr, k, v) { arr[k] = v; arr[k "+"] = v + 0.5 }
function get(arr, k) { return arr[k] }
{
    a[NR] = $1; s[NR] = "0" $3; m[NR] = $1; m[NR "n"] = $1 / 3
    b[n++] = $3; b[n++] = 0.1 + 0.2
}
END {
    for (i = 1; i <= NR; i++)
        print i ":", a[i], (a[i] < 10), (s[i] == 0), (s[i] < 1), m[i], m[i "n"], (m[i] > 9)
    for (i = 0; i < n; i++)
        print "b" i, b[i], (b[i] == 0), b[i] ? "T" : "F"
    m[1]++; m[2] = "10"; print m[1], (m[2] < 9), m[2] + 0
    split("3.14159265 00 x", m); print m[1], (m[2] == 0), (m[3] > 1)
    put(c, "p", $1); print c["p"], c["p+"], get(c, "p"), get(c, "p+"), (get(c, "p") < 10)
    c["q"] = "07"; print (get(c, "q") == 7), (c["q"] < 1)
    delete c["q"]; c["q"] = 7; print (c["q"] == 7.0), c["q"]
    delete c; c["r"] = "1e3"; print (c["r"] == 1000), c["r"]
    d[1] = "0"; d[2] = $1; if (d[1]) print "d1 true"; if (!d[2]) print "d2 false"
    e[k = 1] = "5"; e[k++] = "6"; print (e[1] < 10), k
}
