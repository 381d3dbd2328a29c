#!/usr/bin/python3
"""check_windows_export.py - Exports the Tiny game with a stub Windows player and checks the
result with outside readers: python3-pefile, icoutils, vekpack, and wine for the 64-bit player.

usage: check_windows_export.py VEKEXPORT VEKPACK PLAYER64 PLAYER32 GAME RUNTIME WORKDIR

Run 1: PLAYER64 as vekplayer.exe, an icon (a 300 x 150 PNG written here), the one-file export.
Run 2: PLAYER32 as vekengine.exe alone (it stands in for the missing vekplayer.exe), no icon,
an empty Studio, the folder export.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

import pefile


def png(width, height, rgba):
    """A PNG of one colour (8-bit RGBA, no filter)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def check(cond, text):
    if not cond:
        fail(text)


def set_props(world, props):
    """Adds PlayerSetup properties to the game's World.json (a text edit of its one Props line)."""
    with open(world) as f:
        text = f.read()
    extra = "".join(f', "{k}": "{v}"' for k, v in props.items())
    text = text.replace('"GameId": "export-tiny"', '"GameId": "export-tiny"' + extra, 1)
    with open(world, "w") as f:
        f.write(text)


def prepare(work, game, runtime, player, player_name):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copytree(game, os.path.join(work, "games", "Tiny"))
    shutil.copytree(runtime, os.path.join(work, "runtime"))
    shutil.copy(player, os.path.join(work, player_name))
    return os.path.join(work, "games", "Tiny", "World.json")


def run(cmd, cwd, **kw):
    return subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=240, **kw)


def resources(pe, rtype):
    """{(id, language): bytes} of a resource type."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != rtype:
            continue
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                out[(n.id, lang.id)] = pe.get_data(d.OffsetToData, d.Size)
    return out


def check_pe(path, want_icon, strings, ms, ls):
    pe = pefile.PE(path)
    check(not pe.get_warnings(), f"pefile warns about {path}: {pe.get_warnings()}")
    check(pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), f"{path}: the checksum does not hold")
    check(resources(pe, 24), f"{path}: the player's manifest is gone")
    check(b"Vek test player" in list(resources(pe, 24).values())[0], f"{path}: the manifest changed")
    groups = resources(pe, 14)
    if want_icon:
        check(list(groups) == [(1, 1033)], f"{path}: icon groups {list(groups)}")
        g = groups[(1, 1033)]
        count = struct.unpack_from("<H", g, 4)[0]
        sizes = [g[6 + 14 * i] or 256 for i in range(count)]
        check(sizes == [256, 64, 48, 32, 24, 16], f"{path}: icon sizes {sizes}")
        check(len(resources(pe, 3)) == 6, f"{path}: {len(resources(pe, 3))} icon images")
    else:
        check(not groups and not resources(pe, 3), f"{path}: an icon without one being set")
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (ms, ls),
          f"{path}: file version {fixed.FileVersionMS:#x} {fixed.FileVersionLS:#x}")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (ms, ls), f"{path}: product version")
    found = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                found.update({k.decode(): v.decode() for k, v in table.entries.items()})
    check(found == strings, f"{path}: strings {found}")


def main():
    vekexport, vekpack, player64, player32, game, runtime, workdir = (os.path.abspath(a) for a in sys.argv[1:8])

    # Run 1: the 64-bit player, an icon, one file.
    work = os.path.join(workdir, "one")
    world = prepare(work, game, runtime, player64, "vekplayer.exe")
    os.makedirs(os.path.join(work, "games", "Tiny", "images"))
    with open(os.path.join(work, "games", "Tiny", "images", "icon.png"), "wb") as f:
        f.write(png(300, 150, (40, 120, 220, 255)))
    set_props(world, {"Icon": "images/icon.png"})
    r = run([vekexport, "games/Tiny", "exe"], work)
    check(r.returncode == 0, f"vekexport exe failed: {r.stdout}{r.stderr}")
    exe = os.path.join(work, "exports", "Tiny.exe")
    check_pe(exe, True, {"CompanyName": "Small Studio", "FileDescription": "Tiny Quest", "FileVersion": "1.2.3",
                         "InternalName": "Tiny Quest", "OriginalFilename": "Tiny.exe", "ProductName": "Tiny Quest",
                         "ProductVersion": "1.2.3"}, 0x00010002, 0x00030000)
    check(os.path.exists(os.path.join(work, "exports", "THIRD_PARTY_NOTICES.txt")), "no notices beside the .exe")

    # icoutils: the group and its images come out as one six-image icon.
    ico_dir = os.path.join(work, "ico")
    os.makedirs(ico_dir)
    r = run(["wrestool", "-x", "-t", "14", "-o", ico_dir, exe], work)
    check(r.returncode == 0, f"wrestool failed: {r.stderr}")
    icons = [os.path.join(ico_dir, n) for n in os.listdir(ico_dir)]
    check(len(icons) == 1, f"wrestool gave {icons}")
    r = run(["icotool", "-l", icons[0]], work)
    check(r.returncode == 0 and r.stdout.count("--icon") == 6, f"icotool lists: {r.stdout}{r.stderr}")
    for w in (256, 64, 48, 32, 24, 16):
        check(f"--width={w} --height={w} --bit-depth=32" in r.stdout, f"icotool has no {w} image: {r.stdout}")

    # The pack: vekpack lists it, and the player itself reads it under wine.
    r = run([vekpack, "-l", exe], work)
    check(r.returncode == 0 and "game/World.json" in r.stdout and "runtime/prelude.vek" in r.stdout,
          f"vekpack -l: {r.stdout}{r.stderr}")
    env = dict(os.environ, WINEPREFIX=os.path.join(workdir, "wineprefix"), WINEDEBUG="-all", DISPLAY="")
    r = run(["wine", exe], work, env=env)
    check(r.returncode == 0 and "game/World.json 4" in r.stdout and "game/ServerScripts/hello.vek" in r.stdout,
          f"the export under wine: {r.returncode} {r.stdout}{r.stderr}")
    for line in r.stdout.splitlines():
        if line.startswith("game/World.json "):
            check(line.split(" ", 2)[2].startswith("{"), f"World.json reads back scrambled: {line}")

    # Run 2: the 32-bit player as vekengine.exe, no icon, no Studio, the folder export.
    work = os.path.join(workdir, "folder")
    world = prepare(work, game, runtime, player32, "vekengine.exe")
    with open(world) as f:
        text = f.read()
    with open(world, "w") as f:
        f.write(re.sub(r'"Company": "Small Studio",\s*', "", text))
    r = run([vekexport, "games/Tiny", "folder"], work)
    check(r.returncode == 0, f"vekexport folder failed: {r.stdout}{r.stderr}")
    exe = os.path.join(work, "exports", "Tiny", "Tiny.exe")
    with open(exe, "rb") as f, open(player32, "rb") as p:
        check(f.read(2) == p.read(2), "the folder's program is not the player's copy")
    check_pe(exe, False, {"FileDescription": "Tiny Quest", "FileVersion": "1.2.3", "InternalName": "Tiny Quest",
                          "OriginalFilename": "Tiny.exe", "ProductName": "Tiny Quest", "ProductVersion": "1.2.3"},
             0x00010002, 0x00030000)
    for rel in ("runtime/prelude.vek", "game/World.json", "THIRD_PARTY_NOTICES.txt"):
        check(os.path.exists(os.path.join(work, "exports", "Tiny", rel)), f"the folder export has no {rel}")
    print("ok")


if __name__ == "__main__":
    main()
