# float() over the lines of a file, REPS times: prints the count, a check of
# the values' bits (xor of the doubles' 64-bit patterns) and the cpu seconds of
# the conversion loop alone.
import struct
import sys
import time

lines = open(sys.argv[1]).read().split()
reps = int(sys.argv[2])
check = 0
for s in lines:
    check ^= struct.unpack("<Q", struct.pack("<d", float(s)))[0]
t0 = time.process_time()
total = 0.0
for _ in range(reps):
    total += sum(map(float, lines))
t = time.process_time() - t0
print("%d %016x %.3f" % (len(lines) * reps, check, t))
