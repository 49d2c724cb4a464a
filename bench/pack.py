# pack and unpack of a million fixed-layout records; bench/pack.zm does the same.
import struct
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
total = 0
chars = 0
for i in range(n):
    rec = struct.pack(">IH10sd", i, i % 65536, b"name%d" % i, i * 1.5)
    a, b, name, d = struct.unpack(">IH10sd", rec)
    name = name.rstrip(b"\0 ")
    total += a + b + d
    chars += len(name)
print("%d %d" % (total, chars))
