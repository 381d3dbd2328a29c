# textproc: building text records, taking them apart with patterns (captures, find,
# gmatch), case changes, substrings and replacement through a table.
import re

WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
SHORT = {"alpha": "a", "beta": "b", "gamma": "g", "delta": "d"}
PAIR = re.compile(r"([A-Za-z]+)=([0-9]+)")
TAG = re.compile(r"tag[0-9]+")
LOWER = re.compile(r"[a-z]+")
FIRST = re.compile(r"([A-Z]+)=([0-9]+);tag12\n")


def run(n):
    total, sum_, tags = 0, 0, 0
    lines = []
    count = 0
    for i in range(1, n + 1):
        w = WORDS[i % 8]
        line = w + "=" + str(i) + ";" + w.upper() + "=" + str(i * 7 % 1000) + ";tag" + str(i % 13)
        for m in PAIR.finditer(line):
            sum_ = sum_ + len(m.group(1)) + int(m.group(2))
        m = TAG.search(line)
        if m:
            tags = tags + m.end() - 1 - m.start()
        total = total + len(line[1:-2]) + ord(line[0])
        lines.append(line)
    text = "\n".join(lines)

    def repl(m):
        nonlocal count
        count += 1
        return SHORT.get(m.group(0), m.group(0))

    replaced = LOWER.sub(repl, text)
    total = total + len(replaced) + count
    m = FIRST.search(text)
    return total, sum_, tags, m.group(1), m.group(2)


def main():
    print(*run(200000))


main()
