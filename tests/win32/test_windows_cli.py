"""quillmark-cli.exe under Wine against the Linux simulated board: over TCP
loopback, and over the board's pseudo-terminal mapped to a COM port in the
Wine prefix. The image must land in the board's flash byte for byte, and a
written register must read back.

QM_CLI_EXE names the program, QM_BOARD the Linux board, QM_WINE_RUN the
wrapper that runs a Windows program under Wine, QM_WINEPREFIX the prefix."""
import os
import pty
import re
import select
import sys
import tempfile
import threading
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from harness import Board, FlashChecks, Sample, load_text, map_to_com, popen  # noqa: E402

import subprocess  # noqa: E402

CLI_EXE = os.environ.get("QM_CLI_EXE", "")
WINE_RUN = os.environ.get("QM_WINE_RUN", "")
PREFIX = os.environ.get("QM_WINEPREFIX", "")

COMPLETE = "COMPLETE UPDATE."


def run_exe(args, timeout=120):
    """The .exe's exit status and its output, with Windows line ends undone."""
    proc = popen([WINE_RUN, CLI_EXE] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        raise AssertionError("quillmark-cli.exe %s did not end within %d s:\n%s%s" %
                             (args, timeout, out.decode(errors="replace"), err.decode(errors="replace")))
    return proc.returncode, out.decode().replace("\r\n", "\n"), err.decode().replace("\r\n", "\n")


class WindowsCases(FlashChecks):
    LINK = None
    COM = None  # the COM port number a serial board is mapped to

    @classmethod
    def setUpClass(cls):
        for name, value in (("QM_CLI_EXE", CLI_EXE), ("QM_WINE_RUN", WINE_RUN), ("QM_WINEPREFIX", PREFIX)):
            if not value:
                raise unittest.SkipTest(name + " is not set")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.sample = Sample(cls.tmp.name, 65536)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def board(self, *options, link=None):
        link = link or self.LINK
        board = Board(link, *options)
        self.addCleanup(board.close)
        if link == "serial":
            map_to_com(self, board.link[1], PREFIX, self.COM)
            board.link = ["--serial", "COM%d" % self.COM]
        return board

    def test_flash_lands_the_image_byte_for_byte(self):
        board = self.board()
        # The file relative to the working directory, as typed at a Windows
        # prompt, or as an absolute Unix path (Wine maps / to its Z: drive),
        # which must stay a file name and not be taken for a /option.
        path = os.path.relpath(self.sample.path) if self.LINK == "serial" else self.sample.path
        status, out, err = run_exe(["flash", path, "--yes"] + board.link)
        self.assertEqual(status, 0, out + err)
        lines = out.splitlines()
        self.assertEqual(lines[0], load_text(len(self.sample.image), self.sample.crc))
        self.assertEqual(lines[-1], COMPLETE)
        self.assert_flash_holds(board, self.sample)
        self.assertIn("downloads: started 1, completed 1", board.stop())

    def test_write_then_monitor_reads_it_back(self):
        board = self.board()
        for address, value in (("40", "0x1234"), ("41", "-2")):
            status, out, err = run_exe(["write"] + board.link + ["--address", address, "--value", value])
            self.assertEqual(status, 0, out + err)
        status, out, err = run_exe(["monitor"] + board.link +
                                   ["--address", "40", "--quantity", "2", "--count", "3", "--format", "csv",
                                    "--period", "50"])
        self.assertEqual(status, 0, out + err)
        # time,address,hex,dec: a row per register and read, after the header.
        lines = out.splitlines()
        self.assertEqual(lines[0], "time,address,hex,dec")
        rows = [line.split(",")[1:] for line in lines[1:]]
        self.assertEqual(rows, [["0x0040", "0x1234", "4660"], ["0x0041", "0xFFFE", "65534"]] * 3, out)
        self.assertEqual(board.requests(0x06), 2)
        self.assertEqual(board.requests(0x04), 3)


class WindowsTcp(WindowsCases, unittest.TestCase):
    LINK = "tcp"


class WindowsSerial(WindowsCases, unittest.TestCase):
    LINK = "serial"
    COM = 5


class WindowsSerialMonitor(WindowsCases, unittest.TestCase):
    """Its own COM port, so that it may run beside WindowsSerial."""
    LINK = "serial"
    COM = 6

    test_flash_lands_the_image_byte_for_byte = None


class WindowsGang(WindowsCases, unittest.TestCase):
    """Two boards in one flash, one over TCP and one on its own COM port."""
    LINK = "serial"
    COM = 8

    test_flash_lands_the_image_byte_for_byte = None
    test_write_then_monitor_reads_it_back = None

    def test_a_tcp_and_a_com_board_in_one_flash(self):
        boards = [self.board(link="tcp"), self.board()]
        names = [b.link[1] for b in boards]
        status, out, err = run_exe(["flash", self.sample.path] + [a for b in boards for a in b.link])
        self.assertEqual(status, 0, out + err)
        lines = out.splitlines()
        self.assertEqual(lines[0], load_text(len(self.sample.image), self.sample.crc))
        # Each board's last line under its link, and its row in the table at the end.
        for name in names:
            own = [line for line in lines if line.startswith("[%s] " % name)]
            self.assertEqual(own[-1], "[%s] %s" % (name, COMPLETE))
        self.assertEqual(lines[-len(names) - 1].split(), ["board", "result", "status", "seconds", "verified"])
        rows = [re.split(r"\s{2,}", line.strip()) for line in lines[-len(names):]]
        self.assertEqual([(r[0], r[1], r[2], r[4]) for r in rows], [(n, COMPLETE, "0", "-") for n in names])
        for board in boards:
            self.assert_flash_holds(board, self.sample)
            self.assertIn("downloads: started 1, completed 1", board.stop())


class WindowsSerialLine(unittest.TestCase):
    """The serial port's own cases (win32_serial_line_tests.exe) on a line whose
    far end echoes every byte: a pseudo-terminal of this test's, as COM7."""

    def echo(self, master, quit_read):
        while True:
            ready, _, _ = select.select([master, quit_read], [], [])
            if quit_read in ready:
                return
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            os.write(master, data)

    def test_serial_port_cases_on_an_echoing_line(self):
        exe = os.environ.get("QM_SERIAL_LINE_TESTS", "")
        if not (exe and WINE_RUN and PREFIX):
            self.skipTest("QM_SERIAL_LINE_TESTS, QM_WINE_RUN or QM_WINEPREFIX is not set")
        master, slave = pty.openpty()
        tty.setraw(slave)  # held open, so the line stays up between the cases' opens
        quit_read, quit_write = os.pipe()
        thread = threading.Thread(target=self.echo, args=(master, quit_read), daemon=True)
        thread.start()
        device = os.path.join(PREFIX, "dosdevices", "com7")
        if os.path.lexists(device):
            os.unlink(device)
        os.symlink(os.ttyname(slave), device)
        try:
            result = subprocess.run([WINE_RUN, exe], env=dict(os.environ, QM_TEST_COM="COM7"),
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        finally:
            os.unlink(device)
            os.write(quit_write, b"x")
            thread.join()
            for fd in (master, slave, quit_read, quit_write):
                os.close(fd)
        out = (result.stdout + result.stderr).decode(errors="replace").replace("\r\n", "\n")
        self.assertEqual(result.returncode, 0, out)
        self.assertIn("[  PASSED  ]", out)
        self.assertNotIn("[  FAILED  ]", out)


if __name__ == "__main__":
    unittest.main()
