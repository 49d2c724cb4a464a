# Reads a file line by line decoded as UTF-8 and prints the number of lines,
# as lines.zm does; with "check" also the number of characters.
import sys

n = chars = 0
with open(sys.argv[1], encoding="utf-8", newline="\n") as f:
    if len(sys.argv) > 2:
        for line in f:
            n += 1
            chars += len(line)
        print(n, chars)
    else:
        for line in f:
            n += 1
        print(n)
