# k-nucleotide, as knucleotide.zm does it.
import sys

lines = []
on = False
with open(sys.argv[1]) as f:
    for line in f:
        if on:
            lines.append(line.rstrip("\n"))
        elif line[:6] == '>THREE':
            on = True
seq = ''.join(lines).upper()


def frequencies(k):
    freq = {}
    for i in range(len(seq) - k + 1):
        key = seq[i:i + k]
        freq[key] = freq.get(key, 0) + 1
    return freq


def main():
    for k in (1, 2):
        freq = frequencies(k)
        total = len(seq) - k + 1
        for key in sorted(freq, key=lambda x: (-freq[x], x)):
            print("%s %.3f" % (key, 100 * freq[key] / total))
        print()
    for s in ('GGT', 'GGTA', 'GGTATT', 'GGTATTTTAATT', 'GGTATTTTAATTTATAGT'):
        freq = frequencies(len(s))
        print("%d\t%s" % (freq.get(s, 0), s))


main()
