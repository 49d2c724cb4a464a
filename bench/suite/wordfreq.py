# word frequency, as wordfreq.zm does it.
import sys

def main():
    count = {}
    words = 0
    with open(sys.argv[1]) as f:
        for line in f:
            for w in line.lower().split():
                count[w] = count.get(w, 0) + 1
                words += 1
    top = sorted(count, key=lambda w: (-count[w], w))[:20]
    print("%d %d" % (words, len(count)))
    for w in top:
        print("%s %d" % (w, count[w]))


main()
