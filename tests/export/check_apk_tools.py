#!/usr/bin/env python3
"""check_apk_tools.py - Whole signed packages checked by the outside tools.

Usage: check_apk_tools.py DRIVER FIXTURES WORKDIR

For both templates of make_apk_template.py (UTF-16 and UTF-8 manifest pools) the driver writes a
signed package; apksigner must verify its v2 signature by "CN=Vek game developer", zipalign its
alignment, aapt must read the new package name, version and label (one beyond the Basic
Multilingual Plane, one of 200 characters) and the icons; the game pack must be the last entry,
byte for byte. openssl checks the certificate's self-signature and a signature made with the key.
The key file is made once, owner-only, and reused.
"""
import os
import shutil
import stat
import subprocess
import sys
import zipfile

DRIVER, FIXTURES, WORK = sys.argv[1:4]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(args):
    r = subprocess.run(args, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
keyfile = os.path.join(WORK, "vek_android_key.txt")
# 3 MiB and a bit: the signature digests it in four 1 MiB chunks, the last one short.
pack = bytes((i * 7 + i // 251) & 0xFF for i in range(3 * 1048576 + 1000))
with open(os.path.join(WORK, "game.pack"), "wb") as f:
    f.write(pack)

cases = [
    ("vekgame.apk", "com.example.gem", "Gem Garden \U0001F3AE", "1.2.3", "7"),
    ("vekgame_other_pool.apk", "com.Example.Game_1", "L" * 200, "2.0", "1234567"),
]
certs = []
for i, (template, package, label, version, code) in enumerate(cases):
    out = os.path.join(WORK, "out%d.apk" % i)
    checks = os.path.join(WORK, "checks%d" % i)
    os.makedirs(checks)
    rc, text = run([DRIVER, os.path.join(FIXTURES, template), os.path.join(WORK, "game.pack"), out, keyfile,
                    package, label, version, code, checks])
    check(rc == 0, "%s: the driver failed: %s" % (template, text))
    if rc != 0:
        continue
    # The key is made by the first package only and reused after.
    check(text.strip() == ("made a key" if i == 0 else "reused the key"), "%s: key use: %s" % (template, text))
    check(stat.S_IMODE(os.stat(keyfile).st_mode) == 0o600, "the key file is readable by others")
    with open(os.path.join(checks, "cert.der"), "rb") as f:
        certs.append(f.read())

    rc, text = run(["apksigner", "verify", "--verbose", "--print-certs", out])
    check(rc == 0, "%s: apksigner refused it: %s" % (template, text))
    check("Verified using v2 scheme (APK Signature Scheme v2): true" in text, "%s: no v2 signature: %s" % (template, text))
    check("Signer #1 certificate DN: CN=Vek game developer" in text, "%s: signer name: %s" % (template, text))

    rc, text = run(["zipalign", "-c", "-p", "-v", "4", out])
    check(rc == 0 and ("Verification succesful" in text or "Verification successful" in text),
          "%s: zipalign: %s" % (template, text))

    rc, text = run(["aapt", "dump", "badging", out])
    check(rc == 0, "%s: aapt failed: %s" % (template, text))
    check("WARNING" not in text, "%s: aapt warns about the zip: %s" % (template, text))
    check("package: name='%s' versionCode='%s' versionName='%s'" % (package, code, version) in text,
          "%s: package line: %s" % (template, text))
    check("application-label:'%s'" % label in text, "%s: label: %s" % (template, text))
    check("application-icon-640:'res/mipmap-xxxhdpi-v4/ic_launcher.png'" in text, "%s: icons: %s" % (template, text))
    rc, text = run(["aapt", "dump", "xmlstrings", out, "AndroidManifest.xml"])
    check("about Vek Game Template here" in text, "%s: the text around a placeholder changed: %s" % (template, text))

    with zipfile.ZipFile(out) as z:
        names = z.namelist()
        check(z.testzip() is None, "%s: a CRC does not match" % template)
        check(names[-1] == "assets/game.pack" and z.read(names[-1]) == pack, "%s: game pack: %s" % (template, names))
        check(names.count("assets/game.pack") == 1, "%s: the old game pack is still there" % template)
        check(not any(n.startswith("META-INF/") for n in names), "%s: the old signature is still there" % template)
        check("lib/x86_64/libx.so" in names and "res/mipmap-hdpi-v4/splash.png" in names,
              "%s: template entries lost: %s" % (template, names))

    pem = os.path.join(checks, "cert.pem")
    rc, text = run(["openssl", "x509", "-inform", "DER", "-in", os.path.join(checks, "cert.der"), "-out", pem])
    check(rc == 0, "openssl can't read the certificate: " + text)
    rc, text = run(["openssl", "verify", "-check_ss_sig", "-CAfile", pem, pem])
    check(rc == 0 and "OK" in text, "the certificate's self-signature: " + text)
    pub = os.path.join(checks, "pub.pem")
    rc, text = run(["openssl", "x509", "-in", pem, "-noout", "-pubkey", "-out", pub])
    rc, text = run(["openssl", "dgst", "-sha256", "-verify", pub, "-signature", os.path.join(checks, "probe.sig"),
                    os.path.join(checks, "probe.bin")])
    check(rc == 0 and "Verified OK" in text, "a signature with the certificate's key: " + text)

check(len(certs) == 2 and certs[0] == certs[1], "the second package has another certificate")
if failures:
    sys.exit("%d check(s) failed" % len(failures))
print("all outside checks passed")
