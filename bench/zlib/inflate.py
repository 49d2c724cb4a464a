# Decompresses the zlib stream in the file named by the argument in one call.
import sys
import zlib

with open(sys.argv[1], 'rb') as f:
    data = f.read()
d = zlib.decompressobj()
out = d.decompress(data)
assert d.eof
print(len(out), zlib.crc32(out))
