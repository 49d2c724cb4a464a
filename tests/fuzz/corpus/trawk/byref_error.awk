function f(a, b) { b[1] = a }
{ f(1, 2 + 3) }
