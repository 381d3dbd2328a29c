#!/usr/bin/env python3
"""The open-source notices against what the program is built from: every shared library the
program names (its NEEDED entries, the C and C++ runtime aside) has a section that names it, every
section names a library the program links or code the tree compiles in, and every compiled-in
stb part and the JSON library have theirs.

usage: check_notices.py PROGRAM NOTICES SOURCE_ROOT [LIBRARY...]
The LIBRARY arguments are ones this build leaves out (the sanitizer builds keep the C library's
allocator): their sections stay."""
import pathlib
import re
import subprocess
import sys

# The C and C++ runtime, and the sanitizer builds' checkers, are not ours to list.
RUNTIME = {"libc", "libm", "libstdc++", "libgcc_s", "ld-linux-x86-64", "libpthread", "libdl", "librt",
           "libasan", "libubsan", "liblsan", "libtsan"}


def needed(program):
    out = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True).stdout
    names = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)
    # libSDL2-2.0.so.0 -> libSDL2, libz.so.1 -> libz
    stems = {re.sub(r"(-[0-9.]+)?\.so.*$", "", n) for n in names}
    return stems - RUNTIME


def sections(text):
    lines = text.split("\n")
    titles = []
    for i in range(1, len(lines) - 1):
        if lines[i - 1].startswith("=") and lines[i + 1].startswith("=") and lines[i].strip():
            titles.append(lines[i])
    return titles


def compiled_in(root):
    """stb parts and the JSON library that the sources include."""
    parts, json = set(), False
    for path in list(root.glob("*/*.c")) + list(root.glob("*/*.cpp")) + list(root.glob("*/*.h")):
        if "tests" in path.parts or "build" in path.parts[-2]:
            continue
        src = path.read_text(errors="replace")
        parts.update(re.findall(r"#include <stb/(stb_\w+)\.h>", src))
        json = json or "#include <nlohmann/json.hpp>" in src
    return parts, json


def main():
    program, notices, root = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    left_out = set(sys.argv[4:])
    titles = sections(notices.read_text())
    linked = needed(program)
    failures = []
    named = set()
    for t in titles:
        m = re.search(r"\(([^)]*)\)\s*$", t)
        if not m:
            failures.append(f"section without the libraries it covers: {t}")
            continue
        inside = m.group(1)
        if inside.startswith("compiled in"):
            continue
        for lib in (s.strip() for s in inside.split(",")):
            named.add(lib)
            if lib not in linked and lib not in left_out:
                failures.append(f"section for {lib}, which the program does not link: {t}")
    for lib in sorted(linked - named):
        failures.append(f"the program links {lib} but no section names it")
    parts, json = compiled_in(root)
    stb = next((t for t in titles if t.startswith("stb ")), "")
    for p in sorted(parts):
        if p not in stb:
            failures.append(f"{p} is compiled in but the stb section does not name it")
    if json and not any(t.startswith("JSON for Modern C++") for t in titles):
        failures.append("the JSON library is compiled in but has no section")
    for f in failures:
        print(f)
    print(f"{len(titles)} sections, {len(linked)} linked libraries, {len(parts)} stb parts")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
