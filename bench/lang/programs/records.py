# records: tables of records made, filtered, mapped, folded and sorted through closures,
# and grouped by a key.
def make_records(n, seed):
    recs = []
    for i in range(1, n + 1):
        seed = (seed * 1103515245 + 12345) % 2147483648
        recs.append({"id": i, "group": seed % 17, "score": seed % 1000, "name": "r" + str(seed % 97)})
    return recs, seed


def filter_(t, pred):
    out = []
    for r in t:
        if pred(r):
            out.append(r)
    return out


def map_(t, f):
    return [f(r) for r in t]


def fold(t, f, acc):
    for r in t:
        acc = f(acc, r)
    return acc


def by(field):
    return lambda r: (r[field], r["id"])


def counter():
    n = 0

    def add(k):
        nonlocal n
        n = n + k
        return n
    return add


def main():
    seed, total = 42, 0
    for round in range(1, 201):
        recs, seed = make_records(4000, seed)
        g = round % 17
        picked = filter_(recs, lambda r: r["group"] == g or r["score"] > 900)
        doubled = map_(picked, lambda r: {"id": r["id"], "score": r["score"] * 2})
        total = total + fold(doubled, lambda acc, r: acc + r["score"], 0)
        recs.sort(key=by("score"))
        total = total + recs[0]["id"] + recs[-1]["id"]
        groups = {}
        for r in recs:
            c = groups.get(r["name"])
            if c is None:
                c = counter()
                groups[r["name"]] = c
            c(r["score"])
        best = 0
        for name, c in groups.items():
            v = c(0)
            if v > best:
                best = v
        total = total + best
    print(total, seed)


main()
