# The same loop as loop.zm: copies of the strings, then float() and a sum
# over them, REPS times.
import sys
import time

lines = open(sys.argv[1]).read().split()
reps = int(sys.argv[2])
total = 0.0
t0 = time.process_time()
for _ in range(reps):
    copy = list(lines)
    for s in copy:
        total += float(s)
print("%d %.17g %.3f" % (len(lines) * reps, total, time.process_time() - t0))
