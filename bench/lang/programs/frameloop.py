# frameloop: a game-like frame loop over many small tables: entities move, bounce off the
# bounds, are checked against the player, and raise small event records that are handled
# and dropped every frame.
def make_world(n):
    ents = []
    seed = 7

    def rnd():
        nonlocal seed
        seed = (seed * 16807) % 2147483647
        return seed / 2147483647
    for i in range(n):
        pos = {"x": rnd() * 100, "y": rnd() * 20, "z": rnd() * 100}
        vel = {"x": rnd() * 2 - 1, "y": rnd() * 2 - 1, "z": rnd() * 2 - 1}
        ents.append({"pos": pos, "vel": vel, "hp": 100, "alive": True, "hits": 0})
    return ents


def step(ents, player, dt, events):
    for e in ents:
        if e["alive"]:
            p, v = e["pos"], e["vel"]
            p["x"] = p["x"] + v["x"] * dt
            p["y"] = p["y"] + v["y"] * dt
            p["z"] = p["z"] + v["z"] * dt
            if p["x"] < 0 or p["x"] > 100:
                v["x"] = -v["x"]
            if p["y"] < 0 or p["y"] > 20:
                v["y"] = -v["y"]
            if p["z"] < 0 or p["z"] > 100:
                v["z"] = -v["z"]
            dx, dy, dz = p["x"] - player["x"], p["y"] - player["y"], p["z"] - player["z"]
            if dx * dx + dy * dy + dz * dz < 100:
                events.append({"kind": "hit", "who": e, "damage": 1})


def handle(events, stats):
    for ev in events:
        e = ev["who"]
        e["hp"] = e["hp"] - ev["damage"]
        e["hits"] = e["hits"] + 1
        if e["hp"] <= 0:
            e["alive"] = False
            stats["dead"] = stats["dead"] + 1
    events.clear()


def main():
    ents = make_world(2000)
    player = {"x": 50, "y": 10, "z": 50}
    stats = {"dead": 0}
    events = []
    hits = 0
    for frame in range(1, 3001):
        player["x"] = 50 + (frame % 40) - 20
        step(ents, player, 0.5, events)
        hits = hits + len(events)
        handle(events, stats)
    sx = 0.0
    for e in ents:
        sx = sx + e["pos"]["x"] + e["hits"]
    print(hits, stats["dead"], "%.6f" % sx)


main()
