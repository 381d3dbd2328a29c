# coroutines: generators that yield values, and a consumer that sends values back in.
def rng(n):
    for i in range(1, n + 1):
        yield i


def squares(gen):
    for v in gen:
        yield v * v


# An accumulator that receives values through send and yields its running sum.
def accumulator():
    total = 0
    x = yield
    while True:
        total = (total + x) % 1000003
        x = yield total


def main():
    total = 0
    for r in range(1, 281):
        for v in squares(rng(20000)):
            total = (total + v) % 1000000007

    acc = accumulator()
    next(acc)
    for i in range(1, 7000001):
        s = acc.send(i)
        total = (total + s) % 1000000007
    print(total)


main()
