# tables: insertion and lookup with integer keys (dense and scattered) and string keys.
# One round builds and reads fresh tables; the program runs several rounds.
def tables(checksum):
    N = 200000

    # Dense integer keys, appended one by one.
    dense = {}
    for i in range(1, N + 1):
        dense[i] = i * 2
    for r in range(1, 6):
        for i in range(1, N + 1):
            checksum = (checksum + dense[i]) % 1000000007

    # Scattered integer keys.
    sparse = {}
    for i in range(1, N + 1):
        sparse[(i * 7919) % 1000003] = i
    for i in range(1, N + 1):
        v = sparse.get((i * 7919) % 1000003)
        if v:
            checksum = (checksum + v) % 1000000007
        if sparse.get(i * 3 + 1000003):
            checksum = checksum + 1

    # String keys, made once and then looked up many times.
    names = [None] + ["key" + str(i) for i in range(1, 2001)]
    byname = {}
    for r in range(1, 51):
        for i in range(1, 2001):
            name = names[i]
            byname[name] = byname.get(name, 0) + r
    for r in range(1, 21):
        for i in range(1, 2001):
            checksum = (checksum + byname[names[i]]) % 1000000007

    # Fresh string keys in a table that grows, and a count of its entries.
    fresh = {}
    for i in range(1, 50001):
        fresh["item" + str(i)] = i
    count = 0
    for v in fresh.values():
        count = count + 1
        checksum = (checksum + v) % 1000000007
    return checksum, count


def main():
    checksum = count = 0
    for _ in range(20):
        checksum, count = tables(checksum)
    print(checksum, count)


main()
