# Writes MB megabytes of UTF-8 text in lines of 20 to 120 characters: mostly
# ASCII words with accented Latin, Greek, Cyrillic, CJK and emoji among them.
import random
import sys

size = int(float(sys.argv[2]) * 1000 * 1000)
rnd = random.Random(3)
words = ("data value line read write file text buffer layer encode decode "
         "stream record").split() + ["café", "naïve", "Ελλάδα", "Москва", "日本語", "中文", "😀", "€100"]
with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
    n = 0
    while n < size:
        line = " ".join(rnd.choice(words) for _ in range(rnd.randint(3, 16))) + "\n"
        f.write(line)
        n += len(line.encode())
