# Sorts a million pseudo-random numbers, as bench/sort_num.zm does.
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
v = []
x = 42
for _ in range(n):
    x = (x * 1103515245 + 12345) % 2147483648
    v.append(x / 2147483648)
v.sort()
print("%.9f %.9f %.9f" % (v[0], v[n // 2], v[-1]))
