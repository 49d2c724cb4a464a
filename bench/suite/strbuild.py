# string building, as strbuild.zm does it.
import sys


def main(n):
    s = ''
    for i in range(1, n + 1):
        s += 'key' + str(i) + '=' + str(i * 7 % 1000) + ';'
    rows = 0
    total = 0
    for i in range(1, n // 10 + 1):
        cells = []
        for j in range(10):
            cells.append(str(i + j) + ':' + '-' * (j % 4))
        row = ','.join(cells)
        total += len(row)
        rows += 1
    mid = s[len(s) // 2:len(s) // 2 + 20]
    tail = s[-20:]
    print("%d %d %d\n%s\n%s" % (len(s), rows, total, mid, tail))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000)
