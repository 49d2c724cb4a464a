# Decodes the file named by the third argument from the encoding named by the
# second, then encodes the characters back; prints both lengths and the cpu
# seconds of each step.
import sys
import time

name, path = sys.argv[2], sys.argv[3]
with open(path, 'rb') as f:
    data = f.read()
t0 = time.process_time()
s = data.decode(name)
t1 = time.process_time()
b = s.encode(name)
t2 = time.process_time()
assert b == data, "not a round trip"
print("%d %d %.2f %.2f" % (len(s), len(b), t1 - t0, t2 - t1))
