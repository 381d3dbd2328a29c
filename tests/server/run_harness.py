#!/usr/bin/python3
"""run_harness.py - Runs the headless harness on a scenario game and compares its output.

usage: run_harness.py EXE CASE_DIR NAME [ARGS...]
Runs EXE with ARGS in CASE_DIR's working directory given by NAME.cwd (default: the tests/server
folder), with the environment of NAME.env (KEY=VALUE lines), and compares standard output with
NAME.out, standard error with NAME.err (empty when missing) and the exit status with NAME.status
(0 when missing). A signal always fails.
"""
import os
import subprocess
import sys


def read(path, default=""):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return default


def main():
    exe, case_dir, name = sys.argv[1:4]
    args = sys.argv[4:]
    base = os.path.join(case_dir, name)
    env = dict(os.environ)
    for line in read(base + ".env").splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            env[k] = v
    cwd = read(base + ".cwd").strip() or case_dir
    if not os.path.isabs(cwd):
        cwd = os.path.join(case_dir, cwd)
    proc = subprocess.run([exe] + args, cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
    ok = True
    if proc.returncode < 0:
        print(f"{name}: killed by signal {-proc.returncode}")
        ok = False
    want_status = int(read(base + ".status", "0").strip() or 0)
    if proc.returncode != want_status:
        print(f"{name}: exit status {proc.returncode}, expected {want_status}")
        ok = False
    for stream, got, suffix in (("stdout", proc.stdout, ".out"), ("stderr", proc.stderr, ".err")):
        want = read(base + suffix)
        if got != want:
            print(f"{name}: {stream} differs\n--- expected\n{want}--- got\n{got}---")
            ok = False
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
