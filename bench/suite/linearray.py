# lines kept in an array, as linearray.zm does it.
import sys

def main():
    with open(sys.argv[1]) as f:
        lines = f.readlines()
    lines.sort(key=float)
    n = len(lines)
    print(n)
    sys.stdout.write(lines[0] + lines[n // 2] + lines[-1])


main()
