# A function that ends without return, or returns no value, gives the unset
# value: "" as text, 0 as a number, one item in a list of arguments.
function set(x) { y = x }
function maybe(x) { if (x) return 5 }
function none() { return }
function two(a, b) { return a "|" b }
function empty() {}
BEGIN {
    print "[" set(1) "]", "[" maybe(0) "]", maybe(1), set(2) + 1, y
    print none(), "x", two(none(), 7), two(empty(), 8), length(none())
}
