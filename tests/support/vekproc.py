"""vekproc.py - What the Python test drivers share: failures noted by expect, a running program
whose output lines are collected as they come, the check of a program's lines against an expect
file, and a run that ends the test when the program hangs."""
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time

failures = []


def expect(cond, what):
    """Notes a failure (the driver exits 1 at the end when there was any) and goes on."""
    if not cond:
        failures.append(what)
        print("FAILED:", what)


class Output:
    """The standard output of a started program (a Popen with stdout piped, in text mode), read
    line by line by a thread; `lines` holds every line taken so far."""

    def __init__(self, p):
        self.p = p
        self.lines = []
        self.q = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            self.q.put(line)
        self.q.put(None)

    def wait_for(self, text, seconds=30):
        """The first line so far or within `seconds` that is `text` (or starts with it, when it does
        not end in a line feed); None when none came."""
        def match(line):
            return line == text if text.endswith("\n") else line.startswith(text)
        for line in self.lines:
            if match(line):
                return line
        end = time.time() + seconds
        while time.time() < end:
            try:
                line = self.q.get(timeout=0.05)
            except queue.Empty:
                continue
            if line is None:
                return None
            self.lines.append(line)
            if match(line):
                return line
        return None

    def stop(self, seconds=60):
        """SIGTERM, then the exit status once the program ended and all its output was taken."""
        self.p.send_signal(signal.SIGTERM)
        rc = self.p.wait(timeout=seconds)
        while True:
            line = self.q.get(timeout=10)
            if line is None:
                break
            self.lines.append(line)
        return rc


def read_text(path, default=""):
    """The whole text file, or default when it does not exist."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return default


def expect_lines(wants, lines, folder, noun):
    """Checks a program's lines (a log, a console dump) against the lines of an expect file and
    answers what failed, one sentence each (empty when all held). Each wanted line is a regular
    expression that a line matches whole, in order (lines may lie between), or
      absent REGEX    no line matches
      once REGEX      exactly one line matches
      file NAME TEXT  the file NAME of folder holds exactly the one line TEXT
    Lines of other kinds are the caller's; they are skipped here."""
    failed = []
    at = 0
    for want in wants:
        if want.startswith("file "):
            fname, text = want[5:].split(" ", 1)
            got = read_text(os.path.join(folder, fname)).splitlines()
            if got != [text]:
                failed.append(f"{fname} holds {got}, expected [{text!r}]")
        elif want.startswith("once "):
            pattern = re.compile(want[5:])
            n = sum(1 for l in lines if pattern.fullmatch(l))
            if n != 1:
                failed.append(f"{n} {noun} lines match {want[5:]!r}, expected exactly one")
        elif want.startswith("absent "):
            pattern = re.compile(want[7:])
            failed += [f"the {noun} has {l!r}, which it must not" for l in lines if pattern.fullmatch(l)]
        elif not want.startswith("saved "):
            pattern = re.compile(want)
            while at < len(lines) and not pattern.fullmatch(lines[at]):
                at += 1
            if at == len(lines):
                failed.append(f"no {noun} line matches {want!r} (in order)")
                break
            at += 1
    return failed


def run_or_fail(args, cwd, env, what, timeout=300):
    """Runs a program with its output and error output together; answers (exit status, output).
    One still running after timeout seconds is killed and the test ends with its output."""
    proc = subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
        print(f"{what}still running after {timeout} s\n{out}")
        sys.exit(1)
    return proc.returncode, out
