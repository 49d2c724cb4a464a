# Rewrites every "name@host" of a 5 MB text as "host at name" with one
# re.subn, as bench/re_subst.zm does.
import re
import sys

mb = int(sys.argv[1]) if len(sys.argv) > 1 else 5
x = 42


def rnd():
    global x
    x = (x * 1103515245 + 12345) % 2147483648
    return x >> 16


def word():
    return ''.join(chr(97 + rnd() % 26) for _ in range(2 + rnd() % 9))


vocab = [word() for _ in range(2000)]
sep = [' ', ' ', ' ', ' ', ' ', ', ', '\n']
block = []
for _ in range(70_000):
    w = vocab[rnd() % 2000]
    if rnd() % 10 == 0:
        w += '@' + vocab[rnd() % 2000]
    block.append(w + sep[rnd() % 7])
block = ''.join(block)
text = block * (mb * 1_000_000 // len(block) + 1)
text, n = re.subn(r'(\w+)@(\w+)', r'\2 at \1', text)
size = len(text)
print(n, size, text.count('t'))
for at in (0, size * 3 // 7, size - 50):
    print(text[at:at + 50] + '|')
