# Counts the words of a 10 MB text into a dict with re.findall over \w+ and
# prints the twenty commonest, as bench/re_words.zm does.
import re
import sys

mb = int(sys.argv[1]) if len(sys.argv) > 1 else 10
x = 42


def rnd():
    global x
    x = (x * 1103515245 + 12345) % 2147483648
    return x >> 16


def word():
    w = ''.join(chr(97 + rnd() % 26) for _ in range(2 + rnd() % 11))
    r = rnd() % 20
    if r < 2:
        w += str(r)
    if r == 2:
        w += '_' + word()
    return w


vocab = [word() for _ in range(5000)]
sep = [' ', ' ', ' ', ' ', ' ', ' ', ', ', '.\n']
block = []
for _ in range(150_000):
    r = rnd() % 5000
    block.append(vocab[r * r // 5000] + sep[rnd() % 8])
block = ''.join(block)
text = block * (mb * 1_000_000 // len(block) + 1)
count = {}
for w in re.findall(r'\w+', text):
    count[w] = count.get(w, 0) + 1
top = sorted(count, key=lambda w: (-count[w], w))[:20]
print(len(text), len(count))
for w in top:
    print(w, count[w])
