#!/usr/bin/env python3
"""check_apk_export.py - `vekexport GAME apk` run twice on the Tiny game, each package checked by the
outside tools.

Usage: check_apk_export.py VEKEXPORT VEKPACK FIXTURES TINY WORKDIR

The game gets an icon and AndroidVersionCode 7. apksigner must verify the v2 signature by
"CN=Vek game developer" with the same certificate both times, zipalign the alignment, aapt must
read the package name, version code, version name, label and icons; the launcher icons are the
game's at the launcher sizes; the game pack is the last entry and `vekpack -l` lists the game in
it. After each export the saved game holds the next version code.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

VEKEXPORT, VEKPACK, FIXTURES, TINY, WORK = sys.argv[1:6]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(args, **kw):
    r = subprocess.run(args, capture_output=True, text=True, **kw)
    return r.returncode, r.stdout + r.stderr


def png(width, height, rgba):
    row = b"\x00" + bytes(rgba) * width

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def png_size(data):
    return struct.unpack(">II", data[16:24]) if data[:8] == b"\x89PNG\r\n\x1a\n" else None


shutil.rmtree(WORK, ignore_errors=True)
game = os.path.join(WORK, "games", "Tiny")
shutil.copytree(TINY, game)
shutil.copy(os.path.join(FIXTURES, "vekgame.apk"), os.path.join(WORK, "vekgame.apk"))
os.makedirs(os.path.join(WORK, "user"))
world_path = os.path.join(game, "World.json")
with open(world_path) as f:
    world = json.load(f)
props = world["Services"]["PlayerSetup"]["Props"]
props["Icon"] = "icon.png"
props["AndroidVersionCode"] = 7
with open(world_path, "w") as f:
    json.dump(world, f)
with open(os.path.join(game, "icon.png"), "wb") as f:
    f.write(png(40, 40, (20, 120, 220, 255)))

env = dict(os.environ, VEK_USER_DIR=os.path.join(WORK, "user"))
apk = os.path.join(WORK, "exports", "Tiny.apk")
signers = []
# Launcher size s by density, the adaptive canvas a = 9s/4.
sizes = {"mdpi": 48, "hdpi": 72, "xhdpi": 96, "xxhdpi": 144, "xxxhdpi": 192}
for round_, code in ((1, 7), (2, 8)):
    rc, text = run([VEKEXPORT, "games/Tiny", "apk"], cwd=WORK, env=env)
    check(rc == 0, "export %d failed: %s" % (round_, text))
    if rc != 0:
        break
    check(("A key for signing your Android apps was made" in text) == (round_ == 1), "key warning: " + text)
    check("(com.smallstudio.tinyquest, version 1.2.3, %d)" % code in text, "notice: " + text)
    with open(world_path) as f:
        saved = json.load(f)["Services"]["PlayerSetup"]["Props"].get("AndroidVersionCode")
    check(saved == code + 1, "saved version code after export %d: %r" % (round_, saved))

    rc, text = run(["apksigner", "verify", "--verbose", "--print-certs", apk])
    check(rc == 0, "apksigner refused it: " + text)
    check("Verified using v2 scheme (APK Signature Scheme v2): true" in text, "no v2 signature: " + text)
    check("Signer #1 certificate DN: CN=Vek game developer" in text, "signer name: " + text)
    digest = re.search(r"Signer #1 certificate SHA-256 digest: (\w+)", text)
    signers.append(digest.group(1) if digest else None)

    rc, text = run(["zipalign", "-c", "-p", "-v", "4", apk])
    check(rc == 0 and ("Verification succesful" in text or "Verification successful" in text), "zipalign: " + text)

    rc, text = run(["aapt", "dump", "badging", apk])
    check(rc == 0 and "WARNING" not in text, "aapt: " + text)
    check("package: name='com.smallstudio.tinyquest' versionCode='%d' versionName='1.2.3'" % code in text,
          "package line: " + text)
    check("application-label:'Tiny Quest'" in text, "label: " + text)
    for density, dpi in (("mdpi", 160), ("xxxhdpi", 640)):
        check("application-icon-%d:'res/mipmap-%s-v4/ic_launcher.png'" % (dpi, density) in text, "icons: " + text)

    with zipfile.ZipFile(apk) as z:
        names = z.namelist()
        check(z.testzip() is None, "a CRC does not match")
        check(names[-1] == "assets/game.pack" and names.count("assets/game.pack") == 1, "game pack: %s" % names)
        for density, s in sizes.items():
            folder = "res/mipmap-%s-v4/" % density
            a = 9 * s // 4
            for name, want in (("ic_launcher.png", (s, s)), ("ic_launcher_foreground.png", (a, a)),
                               ("ic_launcher_background.png", (a, a))):
                check(png_size(z.read(folder + name)) == want, "%s%s is not %s" % (folder, name, want))
        pack = os.path.join(WORK, "game.pack")
        with open(pack, "wb") as f:
            f.write(z.read("assets/game.pack"))
    rc, text = run([VEKPACK, "-l", pack])
    check(rc == 0 and "game/World.json" in text and "game/icon.png" in text, "vekpack -l: " + text)

check(len(signers) == 2 and signers[0] and signers[0] == signers[1], "the second package has another signer: %s" % signers)
if failures:
    sys.exit("%d check(s) failed" % len(failures))
print("all outside checks passed")
