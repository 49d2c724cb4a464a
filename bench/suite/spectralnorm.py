# spectral-norm, as spectralnorm.zm does it.
import sys
from math import sqrt

n = int(sys.argv[1]) if len(sys.argv) > 1 else 250


def a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1)


def av(v):
    r = []
    for i in range(n):
        s = 0
        for j in range(n):
            s += a(i, j) * v[j]
        r.append(s)
    return r


def atv(v):
    r = []
    for i in range(n):
        s = 0
        for j in range(n):
            s += a(j, i) * v[j]
        r.append(s)
    return r


def atav(v):
    return atv(av(v))


u = [1] * n
v = None
for _ in range(10):
    v = atav(u)
    u = atav(v)
vbv = vv = 0
for i in range(n):
    vbv += u[i] * v[i]
    vv += v[i] * v[i]
print("%.9f" % sqrt(vbv / vv))
