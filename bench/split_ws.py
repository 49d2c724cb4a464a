# Sums the third field of records split at white space, as split_ws.zm does.
import sys

s = 0
with open(sys.argv[1], 'rb') as f:
    for line in f:
        s += int(line.split()[2])
print(s)
