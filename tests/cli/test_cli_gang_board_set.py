"""`quillmark-cli flash` with several boards served by one board process
(`quillmark-board --boards N`), as the gang benchmark runs them: each board
ends with the image in its own flash, and one board cut off part way fails
alone while its neighbours in the same process complete."""
import json
import os
import re
import signal
import subprocess
import tempfile
import unittest

from harness import BOARD, Sample, popen, run_cli
from test_cli_gang import COMPLETE, STATUS_RE, table


class BoardSet:
    """One quillmark-board serving `count` boards on free ports of 127.0.0.1,
    each dumping its flash and summary to files of its own."""

    def __init__(self, count, *options):
        self.dir = tempfile.TemporaryDirectory()
        self.count = count
        args = [BOARD, "--tcp", "127.0.0.1:0", "--boards", str(count),
                "--dump-flash", os.path.join(self.dir.name, "flash.bin"),
                "--summary-json", os.path.join(self.dir.name, "summary.json")]
        self.proc = popen(args + [str(o) for o in options], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
        self.names = []
        for _ in range(count):
            first = self.proc.stdout.readline().strip()
            assert first.startswith("tcp: "), first
            self.names.append(first[len("tcp: "):])
        self.output = None

    def links(self):
        return [arg for name in self.names for arg in ("--lan", name)]

    def stop(self):
        if self.output is None:
            self.proc.send_signal(signal.SIGTERM)
            out, err = self.proc.communicate(timeout=20)
            self.output = out + err
            assert self.proc.returncode == 0, self.output
        return self.output

    def flash(self, board):
        """Board `board`'s flash (from 1), once the set has ended."""
        self.stop()
        with open(os.path.join(self.dir.name, "flash-%d.bin" % board), "rb") as f:
            return f.read()

    def summary(self, board):
        self.stop()
        with open(os.path.join(self.dir.name, "summary-%d.json" % board)) as f:
            return json.load(f)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()
        self.dir.cleanup()


class GangFlashFromOneBoardProcess(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def board_set(self, count, *options):
        boards = BoardSet(count, *options)
        self.addCleanup(boards.close)
        return boards

    def assert_flash_holds(self, flash, sample):
        start, end = sample.base, sample.base + len(sample.image)
        self.assertEqual(flash[start:end], sample.image)
        self.assertEqual(flash[:start] + flash[end:], b"\xff" * (len(flash) - len(sample.image)))

    def test_every_board_of_the_process_receives_the_image(self):
        sample = Sample(self.tmp.name, 30000)
        boards = self.board_set(4)
        result = run_cli(["flash", sample.path] + boards.links(), timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        rows = table(result.stdout)
        self.assertEqual(list(rows), boards.names)
        for board, name in enumerate(boards.names, 1):
            with self.subTest(board=name):
                self.assertEqual(rows[name][:2], (COMPLETE, 0))
                self.assert_flash_holds(boards.flash(board), sample)
                summary = boards.summary(board)
                self.assertEqual((summary["downloads"]["started"], summary["downloads"]["completed"]), (1, 1),
                                 summary)
                self.assertEqual(summary["connections"], 1, summary)

    def test_a_board_cut_off_mid_download_fails_alone(self):
        # Board 2 closes its connection after 20 requests; the command's run
        # on it ends by its own time-out while the runs on boards 1 and 3,
        # served by the same loop, complete.
        sample = Sample(self.tmp.name, 50000)
        boards = self.board_set(3, "--close-after-frames", "20", "--faulty-boards", "2")
        result = run_cli(["flash", sample.path, "--timeout", "4"] + boards.links(), timeout=120)
        self.assertEqual(result.returncode, 4, result.stdout + result.stderr)
        rows = table(result.stdout)
        self.assertEqual(list(rows), boards.names)
        lost = boards.names[1]
        self.assertEqual(rows[lost][1], 4)
        self.assertRegex(rows[lost][0], r"^no reply within 4 s: waited for the acknowledgement of the block "
                                        r"ending at byte \d+ of %d$" % len(sample.image))
        sent = [int(m.group(1)) for line in result.stdout.splitlines()
                if line.startswith("[%s] " % lost) for m in [STATUS_RE.search(line)] if m]
        self.assertTrue(sent and 0 < sent[-1] < len(sample.image), sent)
        for board in (1, 3):
            self.assertEqual(rows[boards.names[board - 1]][:2], (COMPLETE, 0))
            self.assert_flash_holds(boards.flash(board), sample)
            self.assertEqual(boards.summary(board)["faults"]["tcp_closes"], 0)
        self.assertEqual(boards.summary(2)["faults"]["tcp_closes"], 1)
        self.assertEqual(boards.summary(2)["downloads"]["completed"], 0)

    def test_what_the_board_process_cannot_serve_is_refused(self):
        cases = [
            (["--serial", "--boards", "2"], "--tcp only"),
            (["--tcp", "127.0.0.1:0", "--boards", "0"], "--boards"),
            (["--tcp", "127.0.0.1:0", "--faulty-boards", "1"], "needs --boards"),
            (["--tcp", "127.0.0.1:0", "--boards", "2", "--faulty-boards", "3"], "no board 3 of 2"),
            (["--tcp", "127.0.0.1:65535", "--boards", "2"], "past port 65535"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess.run([BOARD] + args, capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main()
