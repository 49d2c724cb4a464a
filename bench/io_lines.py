# Counts the lines of a file, as bench/io_lines.zm does (bytes, no decoding).
import sys

n = 0
with open(sys.argv[1], 'rb') as src:
    for _ in src:
        n += 1
print(n)
