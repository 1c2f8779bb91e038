"""`quillmark-cli flash` with several boards at once: simulated boards over TCP
and over pseudo-terminals in one command, what each board is left with, the
lines under each board's link, the table, the exit status, questions, and
Ctrl-C or a killed command stopping every board."""
import json
import os
import pty
import re
import select
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import CLI, SAME_QUESTION, Board, FlashChecks, Sample, load_text, popen, read_until, run_cli

COMPLETE = "COMPLETE UPDATE."
STATUS_RE = re.compile(r"Firmware downloading\.\.\. \[ Size : (\d+) / (\d+) Byte \]$")
HEADER = ["board", "result", "status", "seconds", "verified"]


def free_tcp_address():
    """An address on 127.0.0.1 where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return "127.0.0.1:%d" % s.getsockname()[1]


def table(stdout):
    """The table at the end of the text output: {board: (result, status, seconds, verified)}, in order."""
    lines = stdout.splitlines()
    start = max(i for i, line in enumerate(lines) if line.split() == HEADER)
    rows = {}
    for line in lines[start + 1:]:
        fields = re.split(r"\s{2,}", line.strip())
        assert len(fields) == 5, line
        rows[fields[0]] = (fields[1], int(fields[2]), float(fields[3]), fields[4])
    return rows


class GangFlash(FlashChecks, unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.sample = Sample(self.tmp.name, 3000)

    def boards(self, *setups):
        """Boards from (link, options...) tuples, closed after the test."""
        boards = []
        for link, *options in setups:
            board = Board(link, *options)
            self.addCleanup(board.close)
            boards.append(board)
        return boards

    @staticmethod
    def links(boards):
        return [arg for board in boards for arg in board.link]

    def test_every_board_receives_the_image(self):
        boards = self.boards(("tcp",), ("serial",), ("tcp",), ("serial",))
        names = [b.link[1] for b in boards]
        started = time.monotonic()
        result = run_cli(["flash", self.sample.path] + self.links(boards), timeout=120)
        elapsed = time.monotonic() - started
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        # The image is loaded once for all.
        self.assertEqual(lines[0], load_text(len(self.sample.image), self.sample.crc))
        rows = table(result.stdout)
        self.assertEqual(list(rows), names)
        for name in names:
            with self.subTest(board=name):
                result_text, status, seconds, verified = rows[name]
                self.assertEqual((result_text, status, verified), (COMPLETE, 0, "-"))
                self.assertTrue(0 < seconds <= elapsed, seconds)
                # Its own lines, as one board's would read, under its link.
                own = [line[len(name) + 3:] for line in lines if line.startswith("[%s] " % name)]
                self.assertEqual(own[-1], COMPLETE)
                sent = [int(STATUS_RE.match(line).group(1)) for line in own[:-1]]
                self.assertEqual(sent, sorted(set(sent)))
                self.assertEqual(sent[-1], len(self.sample.image))
        # Nothing between the load line and the table that is not a board's.
        body = lines[1:-len(names) - 1]
        self.assertTrue(all(any(line.startswith("[%s] " % n) for n in names) for line in body), body)
        for board in boards:
            self.assert_flash_holds(board, self.sample)
            self.assertEqual(board.requests(0x16), 1)

    def test_one_progress_bar_per_board_on_a_terminal(self):
        boards = self.boards(("tcp",), ("serial",))
        names = [b.link[1] for b in boards]
        master, slave = pty.openpty()
        try:
            proc = popen([CLI, "flash", self.sample.path] + self.links(boards), stdin=subprocess.DEVNULL,
                         stdout=slave, stderr=subprocess.PIPE)
            os.close(slave)
            screen = b""
            while True:
                ready, _, _ = select.select([master], [], [], 60)
                self.assertTrue(ready, screen)
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal's other end has closed
                    break
                if not chunk:
                    break
                screen += chunk
            proc.wait(timeout=60)
        finally:
            os.close(master)
        self.assertEqual(proc.returncode, 0, screen)
        # What a terminal shows line by line, without its cursor and erase controls.
        lines = [re.sub(r"\x1b\[\d*[A-Za-z]", "", line).strip("\r")
                 for line in screen.decode().split("\n")]
        for name in names:
            self.assertIn("[%s] [%s] 100%% %d / %d bytes" % (name, "#" * 20, len(self.sample.image),
                                                            len(self.sample.image)), lines)
        # Bars take the place of the status lines.
        self.assertFalse([line for line in lines if STATUS_RE.search(line)])
        rows = table("\n".join(lines))
        self.assertEqual([(n, rows[n][:2]) for n in rows], [(n, (COMPLETE, 0)) for n in names])

    def test_json_events_name_their_board_and_the_runs_overlap(self):
        # The boards are held stopped until every board's run has started: run
        # one after another, the first run would wait on its board for ever.
        boards = self.boards(("tcp",), ("serial",), ("tcp",))
        names = [b.link[1] for b in boards]
        for board in boards:
            board.proc.send_signal(signal.SIGSTOP)
            self.addCleanup(board.proc.send_signal, signal.SIGCONT)
        proc = popen([CLI, "flash", self.sample.path, "--json"] + self.links(boards),
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(proc.kill)
        started = ""
        for name in names:
            if '"board":%s,"event":"load"' % json.dumps(name) not in started:
                started += read_until(proc, re.escape('"board":%s,"event":"load"' % json.dumps(name)), 60)
        for board in boards:
            board.proc.send_signal(signal.SIGCONT)
        rest, err = proc.communicate(timeout=120)
        stdout = started + rest.decode()
        self.assertEqual(proc.returncode, 0, stdout + err.decode())
        events = [json.loads(line) for line in stdout.splitlines()]
        summary = events.pop()
        self.assertEqual(summary["event"], "summary")
        self.assertEqual(summary["status"], 0)
        self.assertEqual([b["board"] for b in summary["boards"]], names)
        for row in summary["boards"]:
            self.assertEqual((row["status"], row["text"], row["verified"]), (0, COMPLETE, None))
        self.assertEqual({e["board"] for e in events}, set(names))
        for name in names:
            with self.subTest(board=name):
                own = [{k: v for k, v in e.items() if k != "board"} for e in events if e["board"] == name]
                self.assertEqual(own[0]["event"], "load")
                self.assertEqual(own[0]["text"], load_text(len(self.sample.image), self.sample.crc))
                self.assertEqual(own[-2], {"event": "message", "text": COMPLETE})
                self.assertEqual(own[-1], {"event": "result", "status": 0, "text": COMPLETE})

    def test_a_failing_board_leaves_the_others_to_finish(self):
        # The first board in the order given that failed gives the status.
        # "nobody": an address where nothing listens.
        cases = [
            ([("ok", "tcp"), ("reject", "serial"), ("nobody", None), ("ok", "serial")], 1),
            ([("nobody", None), ("ok", "serial"), ("reject", "tcp")], 2),
        ]
        expected = {"ok": (COMPLETE, 0), "reject": ("the board ended the download without completing it", 1),
                    "nobody": ("the link could not be opened", 2)}
        for setups, status in cases:
            with self.subTest(boards=setups):
                boards, links = [], []
                for kind, link in setups:
                    if kind == "nobody":
                        boards.append(None)
                        links += ["--lan", free_tcp_address()]
                    else:
                        boards += self.boards((link, "--reject-download") if kind == "reject" else (link,))
                        links += boards[-1].link
                names = links[1::2]
                result = run_cli(["flash", self.sample.path] + links, timeout=120)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                rows = table(result.stdout)
                self.assertEqual(list(rows), names)
                for (kind, _), board, name in zip(setups, boards, names):
                    self.assertEqual(rows[name][:2], expected[kind], name)
                    if kind == "ok":
                        self.assert_flash_holds(board, self.sample)
                    elif kind == "reject":
                        self.assertIn("[%s] Mismatch Hex File!!!." % name, result.stdout.splitlines())
                        self.assertIn("[%s] %s" % (name, expected[kind][0]), result.stderr.splitlines())
                    else:
                        self.assertIn("[%s] Cannot conneted Device." % name, result.stdout.splitlines())
                for board in filter(None, boards):
                    board.close()

    def test_a_board_lost_mid_download_fails_alone(self):
        # The lost board's run ends by its own time-out while the runs beside
        # it, in the same process, go on to complete.
        sample = Sample(self.tmp.name, 50000, filename="mid.hex")
        for link in ("tcp", "serial"):
            with self.subTest(lost=link):
                ok_before, lost, ok_after = self.boards(("tcp",), (link, "--exit-after-frames", "20"), ("serial",))
                names = [b.link[1] for b in (ok_before, lost, ok_after)]
                result = run_cli(["flash", sample.path, "--timeout", "4"] +
                                 self.links([ok_before, lost, ok_after]), timeout=120)
                self.assertEqual(result.returncode, 4, result.stdout + result.stderr)
                rows = table(result.stdout)
                self.assertEqual(list(rows), names)
                self.assertEqual(rows[names[0]][:2], (COMPLETE, 0))
                self.assertEqual(rows[names[2]][:2], (COMPLETE, 0))
                lost_text, lost_status = rows[names[1]][:2]
                self.assertEqual(lost_status, 4)
                self.assertRegex(lost_text, r"^no reply within 4 s: waited for the acknowledgement of the block "
                                            r"ending at byte \d+ of %d$" % len(sample.image))
                self.assertIn("[%s] %s" % (names[1], lost_text), result.stderr.splitlines())
                # It was lost part way: some of the image went, not all.
                sent = [int(m.group(1)) for line in result.stdout.splitlines()
                        if line.startswith("[%s] " % names[1]) for m in [STATUS_RE.search(line)] if m]
                self.assertTrue(sent and 0 < sent[-1] < len(sample.image), sent)
                for board in (ok_before, ok_after):
                    self.assert_flash_holds(board, sample)
                    board.close()
                lost.close()

    def test_verify_column_and_one_report_line_per_board(self):
        boards = self.boards(("tcp",), ("serial", "--corrupt-after-end"))
        names = [b.link[1] for b in boards]
        report = os.path.join(self.tmp.name, "report.jsonl")
        result = run_cli(["flash", self.sample.path, "--verify", "--report", report] + self.links(boards),
                         timeout=120)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        rows = table(result.stdout)
        self.assertEqual([(rows[n][1], rows[n][3]) for n in names], [(0, "yes"), (1, "no")])
        with open(report) as f:
            records = [json.loads(line) for line in f]
        self.assertEqual(sorted(r["link"] for r in records), sorted(["lan:" + names[0], "serial:" + names[1]]))
        self.assertEqual({r["link"]: r["verify"]["match"] for r in records},
                         {"lan:" + names[0]: True, "serial:" + names[1]: False})

    def test_questions_are_answered_by_the_options_or_no(self):
        # Several boards cannot share one terminal's questions: without --yes
        # or --no each is answered No, even with a terminal at hand.
        boards = self.boards(("tcp", "--firmware", self.sample.path), ("serial", "--firmware", self.sample.path))
        names = [b.link[1] for b in boards]
        master, slave = pty.openpty()
        try:
            asked = run_cli(["flash", self.sample.path] + self.links(boards), stdin=slave, timeout=120)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(asked.returncode, 1, asked.stdout + asked.stderr)
        self.assertNotIn("Answer [y/N]", asked.stderr)
        for name in names:
            for line in SAME_QUESTION.splitlines():
                self.assertIn("[%s] %s" % (name, line), asked.stdout.splitlines())
            self.assertIn("[%s] answered No (no terminal)" % name, asked.stderr.splitlines())
        yes = run_cli(["flash", self.sample.path, "--yes"] + self.links(boards), timeout=120)
        self.assertEqual(yes.returncode, 0, yes.stdout + yes.stderr)
        for board in boards:
            self.assertEqual(board.requests(0x16), 1)
            self.assertEqual(board.requests(0x19), 1)

    def start_slow_run(self, boards, sample):
        """A run over every board, returned once each board's download is under way.
        The image is large enough that no run can end while a late one starts."""
        proc = popen([CLI, "flash", sample.path] + self.links(boards), stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        waiting = {b.link[1] for b in boards}
        deadline = time.monotonic() + 60
        while waiting and time.monotonic() < deadline:
            text = read_until(proc, STATUS_RE.pattern, deadline - time.monotonic())
            waiting -= {name for name in waiting if "[%s] Firmware downloading" % name in text}
        self.assertEqual(waiting, set())
        return proc

    def test_interrupt_stops_every_board(self):
        sample = Sample(self.tmp.name, 200000, filename="large.hex")
        boards = self.boards(*[(link, "--delay", "20") for link in ("tcp", "serial", "tcp", "serial")])
        proc = self.start_slow_run(boards, sample)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 130, out + err)
        rows = table(out)
        for board in boards:
            with self.subTest(board=board.link[1]):
                self.assertEqual(rows[board.link[1]][:2], ("interrupted: the download was stopped", 130))
                self.assertEqual(board.requests(0x19), 1)
                self.assertEqual(board.requests(0x18), 0)

    def test_a_killed_command_stops_its_boards(self):
        # SIGTERM does what STOP does on every board; SIGKILL leaves the
        # command no moment to send the stop request, but its links go with it.
        sample = Sample(self.tmp.name, 200000, filename="large.hex")
        for signum, stop_requests in ((signal.SIGTERM, 1), (signal.SIGKILL, 0)):
            with self.subTest(signal=signum.name):
                boards = self.boards(("tcp", "--delay", "20"), ("serial", "--delay", "20"))
                proc = self.start_slow_run(boards, sample)
                # Every board is driven from inside the command: nothing of it
                # can outlive it.
                with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                    self.assertEqual(f.read().split(), [])
                proc.send_signal(signum)
                proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 130 if signum == signal.SIGTERM else -signal.SIGKILL)
                # Another command reaches each board at once (a TCP board
                # serves one connection after another).
                for board in boards:
                    result = run_cli(["write"] + board.link + ["--address", "50", "--value", "1"], timeout=60)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                for board in boards:
                    self.assertEqual(board.requests(0x19), stop_requests, board.link[1])
                    self.assertEqual(board.requests(0x16), 1, board.link[1])
                    board.close()

    def test_what_cannot_run_starts_no_board(self):
        boards = self.boards(("tcp",), ("tcp",))
        lan = [b.link[1] for b in boards]
        missing = os.path.join(self.tmp.name, "missing.hex")
        cases = [
            ["flash", missing, "--lan", lan[0], "--lan", lan[1]],
            ["flash", self.sample.path, "--lan", lan[0], "--lan", lan[1], "--lan", lan[0]],
            ["flash", self.sample.path, "--lan", "127.0.0.1", "--lan", "127.0.0.1:502"],
            ["flash", self.sample.path, "--serial", "/dev/null", "--serial", "/dev/null"],
            ["flash", self.sample.path, "--serial", "/dev/null", "--lan", lan[0], "--boot-loader"],
            ["flash", self.sample.path, "--lan", lan[0], "--lan", "board.local"],
            ["flash", self.sample.path, "--lan", lan[0], "--lan", lan[1], "--yes", "--no"],
            ["monitor", "--lan", lan[0], "--lan", lan[1], "--count", "1"],
            ["write", "--lan", lan[0], "--lan", lan[1], "--address", "10", "--value", "1"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = run_cli(args)
                self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertNotEqual(result.stderr.strip(), "")
        for board in boards:
            self.assertEqual(board.connections(), 0)


if __name__ == "__main__":
    unittest.main()
