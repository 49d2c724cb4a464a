# fasta, as fasta.zm does it.
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 250_000
out = sys.stdout
alu = ('GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGG'
       'GAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGA'
       'CCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAAT'
       'ACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCA'
       'GCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGG'
       'AGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCC'
       'AGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA')
iub = [['a', 0.27], ['c', 0.12], ['g', 0.12], ['t', 0.27],
       ['B', 0.02], ['D', 0.02], ['H', 0.02], ['K', 0.02], ['M', 0.02],
       ['N', 0.02], ['R', 0.02], ['S', 0.02], ['V', 0.02], ['W', 0.02], ['Y', 0.02]]
homosapiens = [['a', 0.3029549426680], ['c', 0.1979883004921],
               ['g', 0.1975473066391], ['t', 0.3015094502008]]
seed = 42


def repeat_fasta(head, src, length):
    out.write(head)
    l = len(src)
    s = src * (60 // l + 2)
    pos = 0
    while length > 0:
        line = length if length < 60 else 60
        out.write(s[pos:pos + line] + "\n")
        pos += line
        if pos > l:
            pos -= l
        length -= line


def random_fasta(head, table, length):
    global seed
    out.write(head)
    chars = []
    probs = []
    p = 0
    for e in table:
        p += e[1]
        chars.append(e[0])
        probs.append(p)
    last = len(probs) - 1
    while length > 0:
        line = length if length < 60 else 60
        buf = ''
        for _ in range(line):
            seed = (seed * 3877 + 29573) % 139968
            r = seed / 139968
            i = 0
            while i < last and probs[i] < r:
                i += 1
            buf += chars[i]
        out.write(buf + "\n")
        length -= line


repeat_fasta(">ONE Homo sapiens alu\n", alu, n * 2)
random_fasta(">TWO IUB ambiguity codes\n", iub, n * 3)
random_fasta(">THREE Homo sapiens frequency\n", homosapiens, n * 5)
