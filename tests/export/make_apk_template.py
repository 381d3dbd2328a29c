#!/usr/bin/env python3
"""make_apk_template.py - Builds the test stand-ins for the Android template package.

Usage: make_apk_template.py OUTDIR

Writes OUTDIR/vekgame.apk, built with aapt against the Android framework resources: a manifest
with the placeholder package, label and version name, versionCode 1 and minSdkVersion 24 (a
package signed with the v2 scheme only needs it); launcher icons in res/mipmap-* (aapt puts the
xxxhdpi ones in mipmap-xxxhdpi-v4) and one other picture beside them; assets/vek_assets.txt;
a stored lib/x86_64/libx.so; an old META-INF/ signature and an old assets/game.pack.
Also OUTDIR/vekgame_other_pool.apk, the same package whose manifest string pool is written
in the other encoding (UTF-8 <-> UTF-16), and OUTDIR/manifest.bin / manifest_other_pool.bin,
the two manifests alone.
"""
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

FRAMEWORK = "/usr/share/android-framework-res/framework-res.apk"

MANIFEST = """<?xml version="1.0" encoding="utf-8"?>
<manifest xmlns:android="http://schemas.android.com/apk/res/android"
    package="com.quorvel.vekgame" android:versionCode="1" android:versionName="0.0.0-template">
  <uses-sdk android:minSdkVersion="24" android:targetSdkVersion="29"/>
  <application android:label="Vek Game Template" android:icon="@mipmap/ic_launcher" android:hasCode="false">
    <meta-data android:name="vek.note" android:value="about Vek Game Template here"/>
    <activity android:name="android.app.NativeActivity" android:label="Vek Game Template" android:exported="true">
      <meta-data android:name="android.app.lib_name" android:value="x"/>
      <intent-filter>
        <action android:name="android.intent.action.MAIN"/>
        <category android:name="android.intent.category.LAUNCHER"/>
      </intent-filter>
    </activity>
  </application>
</manifest>
"""

DENSITIES = [("mdpi", 48), ("hdpi", 72), ("xhdpi", 96), ("xxhdpi", 144), ("xxxhdpi", 192)]


def png(size, rgba):
    """A size x size PNG of one colour."""
    row = b"\x00" + bytes(rgba) * size
    raw = row * size

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_pool(doc):
    """The manifest's strings and whether the pool is UTF-8."""
    pool_size, count, styles, flags, start = struct.unpack_from("<IIIII", doc, 12)
    assert styles == 0
    utf8 = bool(flags & 0x100)
    strings = []
    for i in range(count):
        at = 8 + start + struct.unpack_from("<I", doc, 36 + 4 * i)[0]
        if utf8:
            for field in range(2):
                n = doc[at]
                if n & 0x80:
                    n = (n & 0x7F) << 8 | doc[at + 1]
                    at += 2
                else:
                    at += 1
            strings.append(doc[at:at + n].decode("utf-8"))
        else:
            n = struct.unpack_from("<H", doc, at)[0]
            at += 2
            if n & 0x8000:
                n = (n & 0x7FFF) << 16 | struct.unpack_from("<H", doc, at)[0]
                at += 2
            strings.append(doc[at:at + 2 * n].decode("utf-16-le"))
    return strings, utf8, pool_size


def write_pool(doc, strings, utf8):
    """The document with its pool re-encoded (same strings, same indices)."""
    old_pool = struct.unpack_from("<I", doc, 12)[0]
    data = bytearray()
    offsets = []
    for s in strings:
        offsets.append(len(data))
        if utf8:
            b = s.encode("utf-8")
            units = len(s.encode("utf-16-le")) // 2
            for n in (units, len(b)):
                data += bytes([n]) if n < 128 else bytes([n >> 8 | 0x80, n & 0xFF])
            data += b + b"\x00"
        else:
            b = s.encode("utf-16-le")
            n = len(b) // 2
            data += struct.pack("<H", n) if n < 0x8000 else struct.pack("<HH", n >> 16 | 0x8000, n & 0xFFFF)
            data += b + b"\x00\x00"
    while len(data) % 4:
        data += b"\x00"
    count = len(strings)
    pool = struct.pack("<HHIIIIII", 1, 28, 28 + 4 * count + len(data), count, 0, 0x100 if utf8 else 0,
                       28 + 4 * count, 0)
    pool += b"".join(struct.pack("<I", o) for o in offsets) + bytes(data)
    rest = doc[8 + old_pool:]
    return struct.pack("<HHI", 3, 8, 8 + len(pool) + len(rest)) + pool + rest


def main():
    out = os.path.abspath(sys.argv[1])
    work = os.path.join(out, "template_src")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "assets"))
    with open(os.path.join(work, "AndroidManifest.xml"), "w") as f:
        f.write(MANIFEST)
    for i, (name, size) in enumerate(DENSITIES):
        folder = os.path.join(work, "res", "mipmap-" + name)
        os.makedirs(folder)
        for kind, colour in (("ic_launcher", (200, 40, 40, 255)), ("ic_launcher_foreground", (40, 200, 40, 255)),
                             ("ic_launcher_background", (255, 255, 255, 255))):
            with open(os.path.join(folder, kind + ".png"), "wb") as f:
                f.write(png(size, colour))
    with open(os.path.join(work, "res", "mipmap-hdpi", "splash.png"), "wb") as f:
        f.write(png(8, (10, 20, 30, 255)))
    with open(os.path.join(work, "assets", "vek_assets.txt"), "w") as f:
        f.write("1700000000\nruntime/prelude.vek\nold.pack\n")
    with open(os.path.join(work, "assets", "game.pack"), "wb") as f:
        f.write(b"an old game pack that must not reach the output\n" * 40)
    base = os.path.join(work, "base.apk")
    subprocess.run(["aapt", "package", "-f", "-M", os.path.join(work, "AndroidManifest.xml"), "-S",
                    os.path.join(work, "res"), "-A", os.path.join(work, "assets"), "-I", FRAMEWORK, "-F", base],
                   check=True)

    with zipfile.ZipFile(base) as z:
        items = [(info, z.read(info.filename)) for info in z.infolist()]
    manifest = next(data for info, data in items if info.filename == "AndroidManifest.xml")
    strings, utf8, _ = read_pool(manifest)
    other = write_pool(manifest, strings, not utf8)
    assert read_pool(other)[0] == strings

    def write(path, manifest_bytes):
        with zipfile.ZipFile(path, "w") as z:
            z.writestr(zipfile.ZipInfo("META-INF/MANIFEST.MF"), b"Manifest-Version: 1.0\r\n\r\n",
                       compress_type=zipfile.ZIP_DEFLATED)
            z.writestr(zipfile.ZipInfo("META-INF/CERT.SF"), b"Signature-Version: 1.0\r\n\r\n",
                       compress_type=zipfile.ZIP_DEFLATED)
            for info, data in items:
                if info.filename == "AndroidManifest.xml":
                    data = manifest_bytes
                z.writestr(zipfile.ZipInfo(info.filename), data,
                           compress_type=zipfile.ZIP_DEFLATED if info.compress_type else zipfile.ZIP_STORED)
            z.writestr(zipfile.ZipInfo("lib/x86_64/libx.so"), b"\x7fELF not really a library\n" * 8,
                       compress_type=zipfile.ZIP_STORED)

    write(os.path.join(out, "vekgame.apk"), manifest)
    write(os.path.join(out, "vekgame_other_pool.apk"), other)
    with open(os.path.join(out, "manifest.bin"), "wb") as f:
        f.write(manifest)
    with open(os.path.join(out, "manifest_other_pool.bin"), "wb") as f:
        f.write(other)
    print("manifest pool of vekgame.apk:", "UTF-8" if utf8 else "UTF-16")


if __name__ == "__main__":
    main()
