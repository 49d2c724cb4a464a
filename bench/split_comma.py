# Counts the records per second field of comma-separated records, as
# split_comma.zm does.
import sys

n = {}
with open(sys.argv[1], 'rb') as f:
    for line in f:
        k = line.rstrip(b'\n').split(b',')[1]
        n[k] = n.get(k, 0) + 1
out = sys.stdout.buffer
for k in sorted(n):
    out.write(b'%s %d\n' % (k, n[k]))
