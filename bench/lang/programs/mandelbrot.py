# mandelbrot: a float-heavy image loop, the escape count of every pixel of a Mandelbrot set.
def mandel(size, maxiter):
    inside, total = 0, 0
    for y in range(size):
        ci = 2.0 * y / size - 1.0
        for x in range(size):
            cr = 2.5 * x / size - 2.0
            zr, zi = 0.0, 0.0
            i = 0
            while i < maxiter:
                zr2, zi2 = zr * zr, zi * zi
                if zr2 + zi2 > 4.0:
                    break
                zi = 2.0 * zr * zi + ci
                zr = zr2 - zi2 + cr
                i = i + 1
            if i == maxiter:
                inside = inside + 1
            total = total + i
    return inside, total


def main():
    inside, total = mandel(800, 100)
    print(inside, total)


main()
