# strings: building strings piece by piece, string formatting, and regular-expression replacement.
import re


def main():
    parts = []
    for i in range(1, 800001):
        parts.append("%d:%s;" % (i, "seven" if i % 7 == 0 else "x"))
    s = "".join(parts)

    total = len(s)
    # Concatenation in a loop, kept short so that it is not quadratic.
    for i in range(1, 800001):
        line = "row " + str(i) + " of " + str(i * 3) + " cells"
        total = total + len(line)

    # Pattern replacement with a function and with a string.
    n = 0

    def digits(m):
        nonlocal n
        n = n + 1
        return str(len(m.group(0)))

    replaced = re.sub(r"\d+", digits, s)
    total = total + len(replaced) + n
    swapped, count = re.subn("seven", "7", s)
    total = total + len(swapped) + count

    # Formatting floats and padding.
    acc = 0
    for i in range(1, 400001):
        acc = acc + len("%8.3f|%-6s|%05d" % (i / 7, "ab", i))
    print(total, acc)


main()
