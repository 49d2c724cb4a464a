# binary-trees, as binarytrees.zm does it: each node a two-element list (an
# empty one for a leaf).
import sys

max_depth = int(sys.argv[1]) if len(sys.argv) > 1 else 14
min_depth = 4
if max_depth < min_depth + 2:
    max_depth = min_depth + 2


def make(d):
    if d == 0:
        return []
    return [make(d - 1), make(d - 1)]


def check(t):
    if not t:
        return 1
    return 1 + check(t[0]) + check(t[1])


stretch = max_depth + 1
print("stretch tree of depth %d\t check: %d" % (stretch, check(make(stretch))))
long_lived = make(max_depth)
d = min_depth
while d <= max_depth:
    iterations = 2 ** (max_depth - d + min_depth)
    c = 0
    for _ in range(iterations):
        c += check(make(d))
    print("%d\t trees of depth %d\t check: %d" % (iterations, d, c))
    d += 2
print("long lived tree of depth %d\t check: %d" % (max_depth, check(long_lived)))
