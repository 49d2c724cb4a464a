# hash-heavy counting, as hashcount.zm does it.
import sys


def main(n):
    count = {}
    x = 42
    for _ in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        k = 'k' + str((x >> 8) % 100_000)
        count[k] = count.get(k, 0) + 1
    total = 0
    best = ''
    best_n = 0
    for k in list(count):
        c = count[k]
        total += c
        if c > best_n or (c == best_n and k < best):
            best, best_n = k, c
    for k in list(count):
        if count[k] < 10:
            del count[k]
    hits = 0
    for i in range(100_000):
        if 'k' + str(i) in count:
            hits += 1
    print("%d %d %s %d %d" % (len(count), total, best, best_n, hits))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000)
