# closures: making closures that share variables, and calling them.
def counter(start, step):
    n = start

    def inc():
        nonlocal n
        n = n + step
        return n

    def get():
        return n

    return inc, get


def compose(f, g):
    return lambda x: f(g(x))


# A closure per element, called later through a list.
def make(i):
    return lambda x: x * i


def main():
    total = 0
    for i in range(1, 1400001):
        inc, get = counter(i, 2)
        inc(); inc(); inc()
        total = (total + get()) % 1000000007

    add1 = lambda x: x + 1
    dbl = lambda x: x * 2
    h = compose(add1, compose(dbl, add1))
    for i in range(1, 14000001):
        total = (total + h(i)) % 1000000007

    fns = [None] + [make(i) for i in range(1, 1001)]
    for r in range(1, 4201):
        for i in range(1, 1001):
            total = (total + fns[i](r)) % 1000000007
    print(total)


main()
