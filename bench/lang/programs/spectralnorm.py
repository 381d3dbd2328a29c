# spectralnorm: float arithmetic over arrays in nested loops with small function calls.
import math


def A(i, j):
    ij = i + j - 1
    return 1.0 / (ij * (ij - 1) * 0.5 + i)


def Av(x, y, N):
    for i in range(1, N + 1):
        a = 0
        for j in range(1, N + 1):
            a = a + x[j] * A(i, j)
        y[i] = a


def Atv(x, y, N):
    for i in range(1, N + 1):
        a = 0
        for j in range(1, N + 1):
            a = a + x[j] * A(j, i)
        y[i] = a


def AtAv(x, y, t, N):
    Av(x, t, N)
    Atv(t, y, N)


def main():
    N = 900
    u = [0] + [1] * N
    v = [0] * (N + 1)
    t = [0] * (N + 1)
    for _ in range(10):
        AtAv(u, v, t, N)
        AtAv(v, u, t, N)
    vBv = vv = 0
    for i in range(1, N + 1):
        ui, vi = u[i], v[i]
        vBv = vBv + ui * vi
        vv = vv + vi * vi
    print("%0.9f" % math.sqrt(vBv / vv))


main()
