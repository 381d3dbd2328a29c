# methods: objects of a small class hierarchy and method calls through the class.
class Shape:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def move(self, dx, dy):
        self.x = self.x + dx
        self.y = self.y + dy

    def area(self):
        return 0


class Rect(Shape):
    def __init__(self, x, y, w, h):
        Shape.__init__(self, x, y)
        self.w, self.h = w, h

    def area(self):
        return self.w * self.h


class Circle(Shape):
    def __init__(self, x, y, r):
        Shape.__init__(self, x, y)
        self.r = r

    def area(self):
        return 3 * self.r * self.r


def main():
    shapes = [None]
    for i in range(1, 101):
        if i % 2 == 0:
            shapes.append(Rect(i, i, i % 5 + 1, i % 3 + 1))
        else:
            shapes.append(Circle(i, -i, i % 4 + 1))

    total = 0
    for round in range(1, 150001):
        for i in range(1, len(shapes)):
            s = shapes[i]
            s.move(1, -1)           # found in the base class, one level up
            total = total + s.area()  # found in the class itself
    sx = 0
    for i in range(1, len(shapes)):
        sx = sx + shapes[i].x + shapes[i].y
    print(total, sx)


main()
