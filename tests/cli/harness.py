"""Runs quillmark-cli and quillmark-board as a user does: as processes, reading
what they print and their exit status. Paths come from QM_CLI and QM_BOARD."""
import ctypes
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "cli", "sample"))
import make_sample_hex  # noqa: E402

CLI = os.environ.get("QM_CLI", "")
BOARD = os.environ.get("QM_BOARD", "")

SAME_QUESTION = "Existing firmware and Now is Same!!.\nDo you want to download?"
STATS_RE = re.compile(r"^Total Request : (\d+),   Success Count : (\d+),   Fail Count : (\d+)$")


_LIBC = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def die_with_parent():
    """Run in a child before it starts: it gets SIGTERM when the test process
    dies, so a test that crashes or is killed leaves no process behind."""
    _LIBC.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def popen(args, **kwargs):
    return subprocess.Popen(args, preexec_fn=die_with_parent, **kwargs)


def crc16(data):
    """CRC-16/MODBUS."""
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def rtu(unit):
    crc = crc16(unit)
    return bytes(unit) + bytes([crc & 0xFF, crc >> 8])


def load_text(size, crc, binary=False):
    kind = "Binary" if binary else "HEX"
    return "%s File load is ok!!.[Size : 0x%06X, %d Byte][CRC : 0x%04X]" % (kind, size, size, crc)


def run_cli(args, timeout=60, stdin=subprocess.DEVNULL):
    return subprocess.run([CLI] + [str(a) for a in args], stdin=stdin, capture_output=True, text=True,
                          timeout=timeout, preexec_fn=die_with_parent)


class Sample:
    """A HEX file of known bytes in a temporary directory."""

    def __init__(self, directory, size, name="CORVANE1", base=0x4000, seed=1, filename="image.hex"):
        raw = make_sample_hex.make_image(size, name, base, seed)
        self.image = make_sample_hex.padded(raw)
        self.base = base
        self.path = os.path.join(directory, filename)
        with open(self.path, "w") as out:
            out.write("\n".join(make_sample_hex.hex_lines(raw, base)) + "\n")
        self.crc = crc16(self.image)


class Board:
    """quillmark-board on a pseudo-terminal ("serial") or on 127.0.0.1 ("tcp"),
    on a free port unless given one."""

    def __init__(self, link, *options, port=0):
        self.dir = tempfile.TemporaryDirectory()
        self.dump = os.path.join(self.dir.name, "flash.bin")
        args = [BOARD, "--dump-flash", self.dump]
        args += ["--serial"] if link == "serial" else ["--tcp", "127.0.0.1:%d" % port]
        args += [str(o) for o in options]
        self.proc = popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self._first_line()
        if link == "serial":
            assert first.startswith("serial: "), first
            self.link = ["--serial", first[len("serial: "):]]
        else:
            assert first.startswith("tcp: "), first
            self.link = ["--lan", first[len("tcp: "):]]
        self.summary = None

    def _first_line(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        if not ready:
            self.proc.kill()
            raise RuntimeError("the board printed no first line")
        return self.proc.stdout.readline().strip()

    def stop(self):
        """Ends the board; returns its summary and keeps the flash dump."""
        if self.summary is None:
            self.proc.send_signal(signal.SIGTERM)
            out, err = self.proc.communicate(timeout=20)
            self.summary = out + err
        return self.summary

    def flash(self):
        self.stop()
        with open(self.dump, "rb") as f:
            return f.read()

    def requests(self, function=None):
        """How many requests of a function code the board saw; of any code without one."""
        seen = self.stop().split("replies:")[0]
        if function is None:
            return sum(int(n) for n in re.findall(r"0x[0-9A-F]{2} x(\d+)", seen))
        m = re.search(r"0x%02X x(\d+)" % function, seen)
        return int(m.group(1)) if m else 0

    def connections(self):
        """How many TCP connections the board accepted."""
        return int(re.search(r"connections: (\d+)", self.stop()).group(1))

    def close(self):
        if self.summary is None:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.communicate()
            self.summary = ""
        self.dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class FlashChecks:
    """For test cases: what a board's flash holds after a download."""

    def assert_flash_holds(self, board, sample):
        """The image at its base, and nothing but blank flash around it."""
        flash = board.flash()
        start, end = sample.base, sample.base + len(sample.image)
        self.assertEqual(flash[start:end], sample.image)
        self.assertEqual(flash[:start] + flash[end:], b"\xff" * (len(flash) - len(sample.image)))


def map_to_com(test, tty_path, prefix, com):
    """Makes a pseudo-terminal COMn of a Wine prefix (a link in its device
    folder, seen by Wine at the next open), undone at the test's end."""
    device = os.path.join(prefix, "dosdevices", "com%d" % com)
    if os.path.lexists(device):
        os.unlink(device)
    os.symlink(tty_path, device)
    test.addCleanup(os.unlink, device)


def read_until(proc, pattern, timeout):
    """Reads proc's stdout until a line matches; returns the text read.

    Reads the descriptor itself: a buffered readline would take more than
    one line and leave select() blind to it. What follows stays for
    communicate().
    """
    fd = proc.stdout.fileno()
    text = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            continue
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        text += chunk
        if any(re.search(pattern, line) for line in text.decode(errors="replace").splitlines()):
            return text.decode(errors="replace")
    raise AssertionError("no line matching %r in %r" % (pattern, text))
