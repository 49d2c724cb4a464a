# Prints N decimal strings, the same on every run: short fractions, up to 17
# significant digits, integers, exponents from the subnormals up to 1e300 (so
# that sums stay finite), and a few long mantissas.
import random
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
rng = random.Random(5123)
out = []
for _ in range(n):
    kind = rng.random()
    if kind < 0.35:
        s = "%d.%0*d" % (rng.randrange(1000), rng.randint(1, 4), rng.randrange(10000))
    elif kind < 0.55:
        digits = str(rng.randrange(1, 10 ** rng.randint(1, 17)))
        cut = rng.randint(0, len(digits))
        s = digits[:cut] + "." + digits[cut:]
    elif kind < 0.70:
        s = str(rng.randrange(10 ** rng.randint(1, 12)))
    elif kind < 0.95:
        digits = str(rng.randrange(1, 10 ** rng.randint(1, 17)))
        s = "%s.%se%d" % (digits[0], digits[1:] or "0", rng.randint(-320, 300))
    else:
        s = "%s.%s" % (rng.randrange(10 ** 6), "".join(rng.choice("0123456789") for _ in range(40)))
    if rng.random() < 0.2:
        s = "-" + s
    out.append(s)
sys.stdout.write("\n".join(out) + "\n")
