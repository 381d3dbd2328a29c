# scenetree: a tree of records as a game's scene is one (models holding parts, lights and
# scripts, each with a few properties): walked depth first to place every node in the world,
# searched by path and by kind, and one branch at a time rebuilt through a filter (scripts
# dropped, lights raised, thin models given a new part) in place of the old one.
LEAVES = ["Part", "Part", "Part", "Light", "Script"]

seed = 7


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n


class Node:
    def __init__(self, kind, name, x, y, z, anchored, size, colour):
        self.kind = kind
        self.name = name
        self.x = x
        self.y = y
        self.z = z
        self.children = []
        self.parent = None
        self.props = {"anchored": anchored, "size": size, "colour": colour}


def add(parent, child):
    child.parent = parent
    parent.children.append(child)


def random_node(kind, i):
    return Node(kind, kind + str(i), rand(20) - 10, rand(20), rand(20) - 10, rand(2) == 0,
                1 + rand(8), rand(256))


def build(parent, depth):
    for i in range(1, 2 + rand(3) + 1):
        if depth == 0:
            add(parent, random_node(LEAVES[rand(len(LEAVES))], i))
        else:
            m = random_node("Model", i)
            add(parent, m)
            build(m, depth - 1)


# Sets every node's place in the world from its parent's; answers a checksum of the places.
def place(n, px, py, pz, counts):
    wx, wy, wz = px + n.x, py + n.y, pz + n.z
    n.wx, n.wy, n.wz = wx, wy, wz
    counts[n.kind] = counts.get(n.kind, 0) + 1
    total = wx + wy * 3 + wz * 7
    for c in n.children:
        total = total + place(c, wx, wy, wz, counts)
    return total


def find_child(n, name):
    for c in n.children:
        if c.name == name:
            return c
    return None


def find_path(root, path):
    n = root
    for name in path.split("/"):
        n = find_child(n, name)
        if n is None:
            return None
    return n


# A path from the root down random children to a leaf.
def random_path(root):
    names = []
    n = root
    while n.children:
        n = n.children[rand(len(n.children))]
        names.append(n.name)
    return "/".join(names)


def descendants_of_kind(n, kind, out):
    for d in n.children:
        if d.kind == kind:
            out.append(d)
        descendants_of_kind(d, kind, out)
    return out


# A copy of the branch with its scripts left out, its lights raised by one and a part added
# to every model left with fewer than three children.
def rebuild(n):
    p = n.props
    copy = Node(n.kind, n.name, n.x, n.y, n.z, p["anchored"], p["size"], p["colour"])
    if n.kind == "Light":
        copy.y = copy.y + 1
    for c in n.children:
        if c.kind != "Script":
            add(copy, rebuild(c))
    if n.kind == "Model" and len(copy.children) < 3:
        add(copy, random_node("Part", len(copy.children) + 1))
    return copy


def run(rounds):
    root = Node("Folder", "Workspace", 0, 0, 0, True, 1, 0)
    build(root, 6)
    paths = [random_path(root) for i in range(40)]
    total, found, parts, missing = 0, 0, 0, 0
    counts = None
    for r in range(1, rounds + 1):
        counts = {}
        total = (total + place(root, 0, 0, 0, counts)) % 1000000007
        for path in paths:
            n = find_path(root, path)
            if n:
                found = found + n.wx + n.wz
            else:
                missing = missing + 1
        for d in descendants_of_kind(root, "Part", []):
            parts = parts + d.props["size"]
        k = r % len(root.children)
        fresh = rebuild(root.children[k])
        fresh.parent = root
        root.children[k].parent = None
        root.children[k] = fresh
    print(total, found, parts, missing, counts["Model"], counts["Part"], counts["Light"],
          counts.get("Script", 0))


run(700)
