# fannkuch: permutations and reversals on small integer arrays.
def fannkuch(n):
    perm = [0] * (n + 1)
    perm1 = [0] * (n + 1)
    count = [0] * (n + 1)
    maxflips = checksum = permcount = 0
    for i in range(n):
        perm1[i] = i
    r = n
    while True:
        while r != 1:
            count[r - 1] = r
            r = r - 1
        for i in range(n):
            perm[i] = perm1[i]
        flips = 0
        k = perm[0]
        while k != 0:
            i, j = 0, k
            while i < j:
                perm[i], perm[j] = perm[j], perm[i]
                i = i + 1
                j = j - 1
            flips = flips + 1
            k = perm[0]
        if flips > maxflips:
            maxflips = flips
        if permcount % 2 == 0:
            checksum = checksum + flips
        else:
            checksum = checksum - flips
        # Next permutation in the counting order.
        while True:
            if r == n:
                return checksum, maxflips
            p0 = perm1[0]
            for i in range(r):
                perm1[i] = perm1[i + 1]
            perm1[r] = p0
            count[r] = count[r] - 1
            if count[r] > 0:
                break
            r = r + 1
        permcount = permcount + 1


def main():
    n = 9
    # The same permutations several times over, so that the run is long enough to measure.
    for _ in range(4):
        checksum, maxflips = fannkuch(n)
    print(checksum)
    print("Pfannkuchen(%d) = %d" % (n, maxflips))


main()
