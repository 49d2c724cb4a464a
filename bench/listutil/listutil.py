# The python3 side of listutil.zm: the same list and the same operations.
import functools
import sys

op, times = sys.argv[1], int(sys.argv[2])
lst = list(range(1, 1000001))
r = 0
for _ in range(times):
    if op == 'sum':
        r = sum(lst)
    elif op == 'max':
        r = max(lst)
    elif op == 'first':
        r = next(x for x in lst if x == 999999)
    elif op == 'reduce':
        r = functools.reduce(lambda a, b: a + b, lst)
print(r)
