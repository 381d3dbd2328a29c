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


total = 0
for i in range(1, 200001):
    inc, get = counter(i, 2)
    inc(); inc(); inc()
    total = (total + get()) % 1000000007

add1 = lambda x: x + 1
dbl = lambda x: x * 2
h = compose(add1, compose(dbl, add1))
for i in range(1, 2000001):
    total = (total + h(i)) % 1000000007


# A closure per element, called later through a list.
def make(i):
    return lambda x: x * i


fns = [None] + [make(i) for i in range(1, 1001)]
for r in range(1, 601):
    for i in range(1, 1001):
        total = (total + fns[i](r)) % 1000000007
print(total)
