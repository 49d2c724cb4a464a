function fact(n) { if (n <= 1) return 1; return n * fact(n - 1) }
function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2) }
function fill(a, n,    i) { for (i = 1; i <= n; i++) a[i] = i * i; return n }
function sum(a, n,    i, t) { t = 0; for (i = 1; i <= n; i++) t += a[i]; return t }
function greet(who) { return "hello, " who }
BEGIN {
    print fact(5), fact(10), fib(15)
    m = fill(sq, 4); print m, sq[3], sum(sq, m)
    print greet("world")
}
