# Sorts a million pseudo-random strings, as bench/sort_str.zm does.
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
w = []
x = 42
for _ in range(n):
    x = (x * 1103515245 + 12345) % 2147483648
    s = ''
    for _ in range(8 + x % 5):
        x = (x * 1103515245 + 12345) % 2147483648
        s += chr(97 + (x >> 16) % 26)
    w.append(s)
w.sort()
print(w[0], w[n // 2], w[-1])
