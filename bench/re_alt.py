# Tests 200,000 lines against an alternation of 100 literal words, as
# bench/re_alt.zm does.
import re
import sys

lines = int(sys.argv[1]) if len(sys.argv) > 1 else 200_000
x = 42


def rnd():
    global x
    x = (x * 1103515245 + 12345) % 2147483648
    return x >> 16


def word(least, span):
    return ''.join(chr(97 + rnd() % 26) for _ in range(least + rnd() % span))


vocab = [word(3, 6) for _ in range(1000)]
want = [word(6, 4) for _ in range(100)]
line = []
for _ in range(lines):
    w = [vocab[rnd() % 1000] for _ in range(2)]
    if rnd() % 8 == 0:
        at = rnd() % 3
        w.insert(at, want[rnd() % 100])
    line.append(' '.join(w))
pat = re.compile('|'.join(want))
n = total = 0
for i, s in enumerate(line):
    if pat.search(s):
        n += 1
        total += i
print(n, total)
