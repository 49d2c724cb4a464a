# method calls on objects, as methods.zm does it: objects keep their fields in
# their attribute dictionary.
import sys


class Shape:
    def __init__(self, x, y):
        self.x_ = x
        self.y_ = y
        self.moves = 0

    def x(self):
        return self.x_

    def y(self):
        return self.y_

    def move(self, dx, dy):
        self.x_ += dx
        self.y_ += dy
        self.moves += 1
        return self

    def area(self):
        return 0

    def describe(self):
        return self.area() + self.x() - self.y()


class Rect(Shape):
    def __init__(self, x, y, w, h):
        Shape.__init__(self, x, y)
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 300_000
    shapes = [Rect(i, -i, i % 7, i % 5) if i % 3 else Shape(i, i) for i in range(1, 101)]
    total = 0
    for i in range(1, n + 1):
        s = shapes[i % 100]
        s.move(1, -1)
        total += s.describe()
    moves = 0
    for s in shapes:
        moves += s.moves
    print("%d %d" % (total, moves))


main()
