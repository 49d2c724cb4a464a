# Counts the matches of a fixed word in a 50 MB string, as bench/re_literal.zm
# does.
import re
import sys

mb = int(sys.argv[1]) if len(sys.argv) > 1 else 50
x = 42


def rnd():
    global x
    x = (x * 1103515245 + 12345) % 2147483648
    return x >> 16


def word():
    return ''.join(chr(97 + rnd() % 26) for _ in range(2 + rnd() % 8))


vocab = [word() for _ in range(2000)]
block = []
for _ in range(100_000):
    block.append(vocab[rnd() % 2000] if rnd() % 50 else 'quartz')
block = ' '.join(block)
s = block * (mb * 1_000_000 // len(block) + 1)
n = 0
for _ in re.finditer('quartz', s):
    n += 1
print(len(s), n)
