# reverse-complement, as revcomp.zm does it.
import sys

out = sys.stdout
table = str.maketrans('ACGTUMRWSYKVHDBNacgtumrwsykvhdbn',
                      'TGCAAKYWSRMBDHVNTGCAAKYWSRMBDHVN')


def flush_seq(lines):
    s = ''.join(lines)[::-1].translate(table)
    for i in range(0, len(s), 60):
        out.write(s[i:i + 60] + "\n")


def main():
    lines = []
    with open(sys.argv[1]) as f:
        for line in f:
            line = line.rstrip("\n")
            if line[:1] == '>':
                if lines:
                    flush_seq(lines)
                lines = []
                out.write(line + "\n")
            else:
                lines.append(line)
    if lines:
        flush_seq(lines)


main()
