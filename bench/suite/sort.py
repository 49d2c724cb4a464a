# numeric sort, as sort.zm does it.
import sys

def main():
    v = []
    with open(sys.argv[1]) as f:
        for line in f:
            v.append(float(line))
    v.sort()
    n = len(v)
    print("%d %.3f %.3f %.3f %.3f" % (n, v[0], v[n // 4], v[n // 2], v[-1]))
    s = 0
    for i in range(0, n, 1000):
        s += v[i]
    print("%.3f" % s)


main()
