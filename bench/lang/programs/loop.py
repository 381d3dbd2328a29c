# loop: a numeric for loop with integer and float arithmetic in its body.
def main():
    s, f = 0, 0.0
    for i in range(1, 60000001):
        s = (s + i * 3 - i // 7) % 1000003
        f = f + (i % 13) * 0.5
    print(s, "%.1f" % f)


main()
