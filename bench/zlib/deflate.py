# Compresses the file named by the argument in one deflate call.
import sys
import zlib

with open(sys.argv[1], 'rb') as f:
    data = f.read()
c = zlib.compressobj(6, zlib.DEFLATED, 15, 8, zlib.Z_DEFAULT_STRATEGY)
out = c.compress(data) + c.flush()
print(len(out), zlib.crc32(out))
