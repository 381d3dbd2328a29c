"""vekproc.py - What the Python test drivers share: failures noted by expect, and a running
program whose output lines are collected as they come."""
import queue
import signal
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
