# chatjson: text assembled the way game scripts assemble it: chat lines with a time stamp,
# a coloured name in rich-text tags and filtered words, kept in a rolling log that is shown a
# page at a time; chat commands taken apart; and the players' states written out as JSON-like
# text (keys sorted, strings escaped) through a list of pieces. The writer is the program's
# own, as on the Vek side: the point is the string assembly, not a library's encoder.
NAMES = ["Ada", "Bo", "Cyd", "Dee", "Eli", "Fay", "Gus", "Hal"]
WORDS = ["hello", "gg", "jump", "over", "the", "lava", "bad", "\"quoted\"", "back\\slash",
         "nice", "team", "run", "wait", "for", "me", "at", "spawn", "tab\there"]
FILTERED = {"bad": "***", "lava": "l*va"}
ITEMS = ["sword", "shield", "potion", "key", "rope", "torch"]
LOG_SIZE = 400

seed = 99


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return (seed >> 16) % n  # the high bits: the low ones repeat with a short period


def stamp(t):
    return "%02d:%02d:%02d" % (t // 3600 % 24, t // 60 % 60, t % 60)


def colour(id):
    h = id * 2654435761 % 16777216
    return "#%02X%02X%02X" % (h // 65536, h // 256 % 256, h % 256)


def message():
    words = []
    for i in range(3 + rand(6)):
        w = WORDS[rand(len(WORDS))]
        words.append(FILTERED.get(w, w))
    return " ".join(words)


ESCAPES = {ord('"'): '\\"', ord('\\'): '\\\\', ord('\n'): '\\n', ord('\t'): '\\t',
           ord('\r'): '\\r'}


def encode(v, out):
    if isinstance(v, str):
        out.append('"' + v.translate(ESCAPES) + '"')
    elif isinstance(v, bool):
        out.append("true" if v else "false")
    elif isinstance(v, int):
        out.append(str(v))
    elif isinstance(v, float):
        out.append("%.3f" % v)
    elif isinstance(v, list):
        out.append("[")
        for i, x in enumerate(v):
            if i > 0:
                out.append(",")
            encode(x, out)
        out.append("]")
    else:
        out.append("{")
        for i, k in enumerate(sorted(v)):
            if i > 0:
                out.append(",")
            out.append('"' + k + '":')
            encode(v[k], out)
        out.append("}")
    return out


def new_player(id):
    inventory = []
    for i in range(2 + rand(4)):
        inventory.append({"item": ITEMS[rand(len(ITEMS))], "count": 1 + rand(20)})
    return {"id": id, "name": NAMES[id - 1], "pos": [0.0, 5.0, 0.0], "hp": 100,
            "inventory": inventory, "flags": {"admin": id == 1, "muted": False}, "last": ""}


def run(count):
    players = [new_player(id) for id in range(1, len(NAMES) + 1)]
    log, head = [None] * LOG_SIZE, 0
    chat_bytes, page_bytes, json_bytes, whispers, emotes = 0, 0, 0, 0, 0
    saved = {}
    line = None
    for n in range(1, count + 1):
        p = players[rand(len(players))]
        text = message()
        kind = rand(10)
        if kind == 0:
            text = "/w " + NAMES[rand(len(NAMES))] + " " + text
        elif kind == 1:
            text = "/me " + text
        cmd = None
        if text.startswith("/"):
            cmd, rest = text[1:].split(" ", 1)
        if cmd == "w":
            to, said = rest.split(" ", 1)
            line = "[" + stamp(n * 7) + "] <i>" + p["name"] + " to " + to + ": " + said + "</i>"
            whispers = whispers + 1
        elif cmd == "me":
            line = "[" + stamp(n * 7) + "] * " + p["name"] + " " + rest
            emotes = emotes + 1
        else:
            line = ("[" + stamp(n * 7) + "] <font color=\"" + colour(p["id"]) + "\">" + p["name"] +
                    "</font>: " + text)
        chat_bytes = chat_bytes + len(line)
        head = head % LOG_SIZE + 1
        log[head - 1] = line
        p["last"] = text
        pos = p["pos"]
        pos[0], pos[2] = pos[0] + (rand(21) - 10) * 0.25, pos[2] + (rand(21) - 10) * 0.25
        p["hp"] = 50 + rand(51)
        if n % 40 == 0:
            # The chat window shows the newest twenty lines.
            page = []
            for i in range(1, 21):
                page.append(log[(head - i) % LOG_SIZE] or "")
            page_bytes = page_bytes + len("\n".join(page))
        if n % 8 == 0:
            json = "".join(encode(p, []))
            saved[p["name"]] = json
            json_bytes = json_bytes + len(json)
    print(chat_bytes, page_bytes, json_bytes, whispers, emotes)
    print(line)
    print(saved["Ada"])


run(300000)
