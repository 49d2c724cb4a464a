# Sorts a million random numbers, as sort_num.zm does.
import random

n = []
for _ in range(1000000):
    n.append(random.random())
n.sort()
print(n[0], n[-1])
