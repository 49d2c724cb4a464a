# Copies a file line by line, as bench/io_copy.zm does (bytes, no decoding).
import sys

with open(sys.argv[1], 'rb') as src, open(sys.argv[2], 'wb') as dst:
    for line in src:
        dst.write(line)
