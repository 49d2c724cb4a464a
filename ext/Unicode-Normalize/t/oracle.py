# The normalization forms of python3's unicodedata for every code point
# assigned by Unicode 5.2 (the forms of those did not change since), and for
# strings built of them; one line of UTF-8 per case: the source, then its
# NFD, NFC, NFKD and NFKC, split by tabs. Tab and newline, which only map to
# themselves, are left out as they split the fields.
import random
import sys
import unicodedata

assigned = []
with open(sys.argv[1] + "/DerivedAge.txt", encoding="utf-8") as f:
    for line in f:
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        rng, age = [x.strip() for x in line.split(";")]
        if tuple(map(int, age.split("."))) > (5, 2):
            continue
        lo, _, hi = rng.partition("..")
        for c in range(int(lo, 16), int(hi or lo, 16) + 1):
            if not 0xD800 <= c <= 0xDFFF and c not in (0x09, 0x0A):
                assigned.append(c)

cases = [chr(c) for c in assigned]
# Strings of starters, marks and jamo, so that reordering and composition
# across characters are exercised too.
marks = [c for c in assigned if unicodedata.combining(chr(c))]
decomposing = [c for c in assigned if unicodedata.decomposition(chr(c))]
jamo = list(range(0x1100, 0x1113)) + list(range(0x1161, 0x1176)) + list(range(0x11A8, 0x11C3))
pool = marks + decomposing + jamo + [0x41, 0x45, 0x61, 0x6F, 0x55, 0xAC00, 0xAC01]
rnd = random.Random(52)
for _ in range(20000):
    cases.append("".join(chr(rnd.choice(pool)) for _ in range(rnd.randint(2, 6))))
out = open(sys.stdout.fileno(), "w", encoding="utf-8", closefd=False)
for s in cases:
    out.write("\t".join([s] + [unicodedata.normalize(f, s) for f in ("NFD", "NFC", "NFKD", "NFKC")])
              + "\n")
out.flush()
