# Sorts a million random strings of 8 to 12 lowercase letters, built a letter
# at a time as sort_str.zm builds them.
import random

w = []
for _ in range(1000000):
    s = ''
    for _ in range(8 + int(random.random() * 5)):
        s += chr(97 + int(random.random() * 26))
    w.append(s)
w.sort()
print(w[0], w[-1])
