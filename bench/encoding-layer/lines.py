# Reads a file line by line decoded as UTF-8 and prints the number of lines
# and of characters, as lines.zm does.
import sys

n = chars = 0
with open(sys.argv[1], encoding="utf-8", newline="\n") as f:
    for line in f:
        n += 1
        chars += len(line)
print(n, chars)
