# fannkuch-redux, as fannkuch.zm does it.
import sys


def main(n):
    perm1 = list(range(n))
    count = [0] * n
    max_flips, checksum, sign = 0, 0, 1
    r = n
    while True:
        while r != 1:
            count[r - 1] = r
            r -= 1
        perm = perm1[:]
        flips = 0
        k = perm[0]
        while k != 0:
            i, j = 0, k
            while i < j:
                t = perm[i]
                perm[i] = perm[j]
                perm[j] = t
                i += 1
                j -= 1
            flips += 1
            k = perm[0]
        if flips > max_flips:
            max_flips = flips
        checksum += sign * flips
        sign = -sign
        while True:
            if r == n:
                print("%d\nPfannkuchen(%d) = %d" % (checksum, n, max_flips))
                return
            p0 = perm1[0]
            for i in range(r):
                perm1[i] = perm1[i + 1]
            perm1[r] = p0
            count[r] -= 1
            if count[r] > 0:
                break
            r += 1


main(int(sys.argv[1]) if len(sys.argv) > 1 else 9)
