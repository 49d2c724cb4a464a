# closures, as closures.zm does it.
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 300_000


def make_adder(k):
    def add(v):
        return v + k
    return add


def make_counter():
    c = 0

    def count(v):
        nonlocal c
        c += v
        return c
    return count


def compose(f, g):
    def h(v):
        return f(g(v))
    return h


def main():
    adders = [make_adder(i) for i in range(10)]
    counter = make_counter()
    total = 0
    for i in range(1, n + 1):
        f = compose(adders[i % 10], adders[(i * 3) % 10])
        total += f(i) % 1000
        counter(i % 7)
    print("%d %d" % (total, counter(0)))


main()
