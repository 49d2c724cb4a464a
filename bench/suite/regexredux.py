# regex-redux, as regexredux.zm does it.
import re
import sys

with open(sys.argv[1]) as f:
    seq = f.read()
ilen = len(seq)
seq = re.sub('>.*\n|\n', '', seq)
clen = len(seq)
for v in ('agggtaaa|tttaccct', '[cgt]gggtaaa|tttaccc[acg]',
          'a[act]ggtaaa|tttacc[agt]t', 'ag[act]gtaaa|tttac[agt]ct',
          'agg[act]taaa|ttta[agt]cct', 'aggg[acg]aaa|ttt[cgt]ccct',
          'agggt[cgt]aa|tt[acg]accct', 'agggta[cgt]a|t[acg]taccct',
          'agggtaa[cgt]|[acg]ttaccct'):
    count = len(re.findall(v, seq, re.I))
    print("%s %d" % (v, count))
seq = re.sub('tHa[Nt]', '<4>', seq)
seq = re.sub('aND|caN|Ha[DS]|WaS', '<3>', seq)
seq = re.sub('a[NSt]|BY', '<2>', seq)
seq = re.sub('<[^>]*>', '|', seq)
seq = re.sub(r'\|[^|][^|]*\|', '-', seq)
print("\n%d\n%d\n%d" % (ilen, clen, len(seq)))
