# binarytrees: allocation and collection of many small short-lived objects.
def bottomup(depth):
    if depth == 0:
        return []
    depth = depth - 1
    return [bottomup(depth), bottomup(depth)]


def check(tree):
    if tree:
        return 1 + check(tree[0]) + check(tree[1])
    return 1


def main():
    N = 15
    mindepth = 4
    maxdepth = max(mindepth + 2, N)

    # Two passes over the same trees rather than deeper trees, so that the run is long enough
    # to measure with the amount of live data unchanged.
    for _ in range(2):
        stretch = maxdepth + 1
        print("stretch tree of depth %d\t check: %d" % (stretch, check(bottomup(stretch))))

        longlived = bottomup(maxdepth)
        for depth in range(mindepth, maxdepth + 1, 2):
            iters = 1 << (maxdepth - depth + mindepth)
            c = 0
            for _ in range(iters):
                c = c + check(bottomup(depth))
            print("%d\t trees of depth %d\t check: %d" % (iters, depth, c))
        print("long lived tree of depth %d\t check: %d" % (maxdepth, check(longlived)))


main()
