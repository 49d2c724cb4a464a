# line counting, as linecount.zm does it.
import sys

def main():
    n = 0
    with open(sys.argv[1]) as f:
        for _ in f:
            n += 1
    print(n)


main()
