# NFC or NFD of a whole file, TIMES times: prints the length of the result and
# the cpu seconds of the normalisation alone.
import sys
import time
import unicodedata

file, form, times = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(file, encoding="utf-8") as f:
    text = f.read()
t0 = time.process_time()
for _ in range(times):
    r = unicodedata.normalize(form, text)
t1 = time.process_time()
print("%d %.3f" % (len(r), t1 - t0))
