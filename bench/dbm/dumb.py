# The Tinytie benchmark's peer: the same N stores then N fetches through
# python3's dbm.dumb. Prints "dbm.dumb store NS fetch NS" per operation.
import dbm.dumb
import sys
import time

path, n = sys.argv[1], int(sys.argv[2])
db = dbm.dumb.open(path, "c")
t0 = time.process_time()
for i in range(1, n + 1):
    db[b"key%d" % i] = b"value%d" % i
t1 = time.process_time()
found = 0
for i in range(1, n + 1):
    if db.get(b"key%d" % i) is not None:
        found += 1
t2 = time.process_time()
db.close()
assert found == n
print("dbm.dumb store %.0f fetch %.0f" % ((t1 - t0) * 1e9 / n, (t2 - t1) * 1e9 / n))
