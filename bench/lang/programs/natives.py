# natives: many short calls of built-in functions.
import math


def main():
    floor, mx, ab = math.floor, max, abs
    s = "the quick brown fox jumps over the lazy dog"
    total = 0
    for i in range(1, 7500001):
        x = i * 0.75
        total = total + floor(x) + mx(i % 7, i % 5, 3) + ab(3 - i % 11)
        total = total + ord(s[i % len(s)])
        if type(x) is float:
            total = total + 1
        total = total + len((i, x, s))
    print(total)


main()
