# A reference to an element creates it: in, for-in and length see it, also
# through a function; ++ and assignments create as always.
function touch(arr, k) { return arr[k] }
function has(arr, k) { return k in arr }
{
    x = seen[$1]
    if ($2 in seen) print "never"
    count[$2]++
}
END {
    print length(seen), ("a" in seen), ("zz" in seen)
    n = 0
    for (k in seen) n++
    print n
    t = touch(other, "p"); print has(other, "p"), has(other, "q")
    plain["q"]
    print ("q" in plain), length(count)
    if (miss["r"] == "") print ("r" in miss)
}
