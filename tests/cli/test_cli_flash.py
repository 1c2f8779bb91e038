"""`quillmark-cli flash` against the simulated board, over TCP and over a
pseudo-terminal: the flash it leaves behind, each exit status with the fault
that causes it, the questions, the time-out and Ctrl-C, the read-back after
a download and the service record."""
import datetime
import json
import os
import pty
import re
import select
import signal
import socket
import subprocess
import tempfile
import threading
import time
import tty
import unittest

from harness import (CLI, SAME_QUESTION, Board, FlashChecks, Sample, crc16, load_text, make_sample_hex, popen,
                     read_until, rtu, run_cli)

COMPLETE = "COMPLETE UPDATE."
DIFFERS = "the board's firmware differs from the image after the download"
REPORT_KEYS = {"time", "version", "link", "image", "size", "crc", "device_name", "mode", "result", "status", "verify",
               "seconds"}


def download_requests(sample):
    """Requests of one download in application mode: information, start, blocks, end."""
    return 3 + -(-len(sample.image) // 400)


class PtyRelay:
    """A pseudo-terminal of the test's own in front of a serial board: bytes are
    copied both ways until the board goes, and the port stays (silent) after
    it. A board's own terminal vanishes with it, and its number may go at once
    to a board that another test starts."""

    def __init__(self, board_port):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        os.close(slave)  # the tool under test opens it; the master alone keeps it
        self.board = os.open(board_port, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.board)
        self.quit_read, self.quit_write = os.pipe()
        self.thread = threading.Thread(target=self._copy, daemon=True)
        self.thread.start()

    def _copy(self):
        ends = [self.master, self.board]
        while ends:
            ready, _, _ = select.select(ends + [self.quit_read], [], [])
            if self.quit_read in ready:
                return
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    data = b""
                if fd == self.board and not data:
                    ends = [self.master]  # the board has gone: take and drop what the tool sends
                    continue
                if data and fd == self.master and self.board in ends:
                    os.write(self.board, data)
                elif data and fd == self.board:
                    os.write(self.master, data)

    def close(self):
        os.write(self.quit_write, b"x")
        self.thread.join()
        for fd in (self.master, self.board, self.quit_read, self.quit_write):
            os.close(fd)


STATUS_RE = re.compile(r"^Firmware downloading\.\.\. \[ Size : (\d+) / (\d+) Byte \]$")


class FlashCases(FlashChecks):
    LINK = None

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.sample = Sample(self.tmp.name, 3000)

    def board(self, *options, **kwargs):
        board = Board(self.LINK, *options, **kwargs)
        self.addCleanup(board.close)
        return board

    def flash(self, board, *args, **kwargs):
        return run_cli(["flash", self.sample.path] + board.link + list(args), **kwargs)

    def test_download_leaves_the_image_in_flash(self):
        board = self.board()
        result = self.flash(board)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], load_text(len(self.sample.image), self.sample.crc))
        self.assertEqual(lines[-1], COMPLETE)
        # Off a terminal: a status line at each tenth and at the end, no more.
        sent = [int(STATUS_RE.match(line).group(1)) for line in lines[1:-1]]
        self.assertEqual(sent, sorted(set(sent)))
        self.assertEqual(sent[-1], len(self.sample.image))
        self.assertLessEqual(len(sent), 11)
        self.assertEqual(len({10 * s // len(self.sample.image) for s in sent}), len(sent))
        self.assert_flash_holds(board, self.sample)
        self.assertIn("firmware: size %d (0x%06X), crc 0x%04X" % (len(self.sample.image), len(self.sample.image),
                                                                   self.sample.crc), board.stop())

    def test_each_ending_gives_its_status_and_message(self):
        name_differs = ("Fail to update.. Because the device name of the firmware is different from the device name "
                        "of the target.")
        cases = [
            (["--reject-download"], [], 1, "Mismatch Hex File!!!."),
            (["--name", "CORVANE9"], [], 1, name_differs),
            (["--name-verdict", "2"], [], 1, "Device Name is difference!!! Pleas Check the Target Firmware!!!"),
            (["--name-verdict", "1"], ["--yes"], 0, COMPLETE),
            (["--name-verdict", "1"], ["--no"], 1, "Do you want to download?"),
        ]
        for board_options, cli_options, status, last_line in cases:
            with self.subTest(board=board_options, cli=cli_options):
                board = self.board(*board_options)
                result = self.flash(board, *cli_options)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertEqual(result.stdout.splitlines()[-1], last_line)
                board.close()

    def test_same_firmware_question(self):
        board = self.board("--firmware", self.sample.path)
        question = SAME_QUESTION.splitlines()
        cases = [(["--no"], None, 1), (["--yes"], None, 0), ([], subprocess.DEVNULL, 1), ([], "terminal", 0)]
        for options, stdin, status in cases:
            with self.subTest(options=options, stdin=stdin):
                if stdin == "terminal":
                    result = self.flash_answering_on_a_terminal(board, b"y\n")
                else:
                    result = self.flash(board, *options)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(lines[1:3], question)
                self.assertEqual(lines[-1], COMPLETE if status == 0 else question[-1])
        # Each Yes started a download; each No sent the stop request instead.
        self.assertEqual(board.requests(0x16), 2)
        self.assertEqual(board.requests(0x19), 2)
        self.assert_flash_holds(board, self.sample)

    def flash_answering_on_a_terminal(self, board, answer, *args):
        master, slave = pty.openpty()
        try:
            proc = popen([CLI, "flash", self.sample.path] + board.link + list(args), stdin=slave,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            os.close(slave)
            before = read_until(proc, r"Do you want to download\?", 20)
            os.write(master, answer)
            out, err = proc.communicate(timeout=60)
        finally:
            os.close(master)
        return subprocess.CompletedProcess(proc.args, proc.returncode, before + out, err)

    def test_time_out_sends_the_stop_request(self):
        board = self.board("--drop-every", "1")
        started = time.monotonic()
        result = self.flash(board, "--timeout", "1", timeout=30)
        self.assertEqual(result.returncode, 4, result.stdout + result.stderr)
        self.assertLess(time.monotonic() - started, 10)
        self.assertRegex(result.stderr, r"no reply within 1 s: waited for .*firmware information")
        self.assertEqual(board.requests(0x19), 1)

    def test_time_out_shorter_than_the_loop_end(self):
        # After the result the page's loop end takes about 2 s with no reply
        # awaited: a time-out of 1 s must not turn a completed download into 4.
        board = self.board()
        result = self.flash(board, "--timeout", "1")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines()[-1], COMPLETE)
        self.assertEqual(board.requests(0x19), 0)

    def test_interrupt_stops_the_download(self):
        sample = Sample(self.tmp.name, 40000, filename="large.hex")
        board = self.board("--delay", "10")
        proc = popen([CLI, "flash", sample.path] + board.link, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, text=True)
        read_until(proc, STATUS_RE.pattern, 30)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 130, out + err)
        self.assertEqual(board.requests(0x19), 1)
        self.assertEqual(board.requests(0x18), 0)
        self.assertLess(board.requests(0x17), 100)

    def test_file_not_loaded_as_written_is_refused_unless_forced(self):
        # Two wrong checksums, a record below the base and one beyond 1 MiB.
        # None of them changes the image here, and the board could not tell
        # if one did: its CRC is computed over what was loaded.
        with open(self.sample.path) as f:
            lines = f.read().splitlines()
        for number in (5, 9):
            line = lines[number - 1]
            lines[number - 1] = line[:-2] + "%02X" % ((int(line[-2:], 16) + 1) & 0xFF)
        end = lines.pop()
        below = len(lines) + 1
        lines += [make_sample_hex.record(0x3FF0, 0, b"\x00" * 16), make_sample_hex.record(0, 4, b"\x00\x11"),
                  make_sample_hex.record(0x0000, 0, b"\xee" * 16), end]
        with open(self.sample.path, "w") as out:
            out.write("\n".join(lines) + "\n")

        board = self.board()
        result = self.flash(board)
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines(), [load_text(len(self.sample.image), self.sample.crc)])
        self.assertEqual(result.stderr.splitlines(), ["not downloaded (--force to download anyway): " + text for text in (
            "2 lines have a wrong checksum (first: line 5).",
            "1 line holds data below the image's start address (line %d)." % below,
            "1 line holds data beyond 1 MiB (line %d)." % (below + 2))])
        self.assertEqual(board.requests(), 0)
        if self.LINK == "tcp":
            self.assertEqual(board.connections(), 0)

        board = self.board()
        result = self.flash(board, "--force")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines()[-1], COMPLETE)
        self.assertIn("warning: 2 records have a checksum that does not add up, loaded as they are (first: line 5)",
                      result.stderr.splitlines())
        self.assert_flash_holds(board, self.sample)

    def test_json_events(self):
        board = self.board()
        result = self.flash(board, "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        events = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(events[0]["event"], "load")
        self.assertEqual(events[0]["text"], load_text(len(self.sample.image), self.sample.crc))
        self.assertEqual(events[-2], {"event": "message", "text": COMPLETE})
        self.assertEqual(events[-1]["event"], "result")
        self.assertEqual(events[-1]["status"], 0)
        progress = [e for e in events if e["event"] == "progress"]
        self.assertEqual((progress[-1]["sent"], progress[-1]["total"]), (len(self.sample.image),) * 2)


    def test_verify_reads_back_size_and_crc(self):
        size = len(self.sample.image)
        # The board's option flips the first byte of what it was sent.
        flipped = crc16(bytes([self.sample.image[0] ^ 0xFF]) + self.sample.image[1:])
        cases = [
            # board option, exit status, CRC the board reports, the verify line
            ([], 0, self.sample.crc, "Verified: the board holds size 0x%06X CRC 0x%04X" % (size, self.sample.crc)),
            (["--corrupt-after-end"], 1, flipped,
             "Verify failed (CRC differs): the board holds size 0x%06X CRC 0x%04X, the image has size 0x%06X "
             "CRC 0x%04X" % (size, flipped, size, self.sample.crc)),
        ]
        for board_options, status, crc, line in cases:
            with self.subTest(board=board_options):
                board = self.board(*board_options)
                text = self.flash(board, "--verify")
                self.assertEqual(text.returncode, status, text.stdout + text.stderr)
                self.assertEqual(text.stdout.splitlines()[-2:], [COMPLETE, line])
                self.assertEqual(text.stderr.splitlines(), [] if status == 0 else [DIFFERS])

                result = self.flash(board, "--verify", "--json", "--yes")
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                events = [json.loads(e) for e in result.stdout.splitlines()]
                self.assertEqual(events[-3], {"event": "message", "text": COMPLETE})
                self.assertEqual(events[-2], {"event": "verify", "size": size, "crc": crc, "match": status == 0})
                self.assertEqual(events[-1], {"event": "result", "status": status,
                                              "text": COMPLETE if status == 0 else DIFFERS})
                # One download a command: the read-back asks, it never starts one.
                self.assertEqual(board.requests(0x16), 2)
                self.assertEqual(board.requests(0x18), 2)
                self.assertEqual(board.requests(0x19), 0)
                board.close()

    def test_verify_without_a_board_exits_4(self):
        # The board ends with its end reply: the read-back finds no board (a
        # refused connection, a port that stays silent) and tries until the
        # time-out.
        board = self.board("--exit-after-frames", download_requests(self.sample))
        if self.LINK == "serial":
            relay = PtyRelay(board.link[1])
            self.addCleanup(relay.close)
            board.link = ["--serial", relay.path]
        report = os.path.join(self.tmp.name, "service.jsonl")
        result = self.flash(board, "--verify", "--timeout", "2", "--report", report)
        self.assertEqual(result.returncode, 4, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines()[-1], COMPLETE)
        no_reply = "verify: no reply to the firmware information request within 2 s"
        self.assertEqual(result.stderr.splitlines()[-1], no_reply)
        with open(report) as f:
            record = json.loads(f.read())
        self.assertEqual((record["status"], record["result"], record["verify"]), (4, no_reply, "no reply"))

    def test_report_lines(self):
        report = os.path.join(self.tmp.name, "service.jsonl")
        version = run_cli(["--version"]).stdout.split()[-1]
        size = len(self.sample.image)
        flipped = crc16(bytes([self.sample.image[0] ^ 0xFF]) + self.sample.image[1:])

        # A record that cannot be kept stops the command before the board is reached.
        rejecting = self.board("--reject-download")
        result = self.flash(rejecting, "--report", os.path.join(self.tmp.name, "no-such-dir", "service.jsonl"))
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        self.assertIn("--report: cannot open", result.stderr)

        # Two commands at once on the same file, then a third.
        started = time.monotonic()
        boards = [self.board(), self.board("--corrupt-after-end")]
        procs = [popen([CLI, "flash", self.sample.path] + board.link + ["--verify", "--report", report],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for board in boards]
        for proc in procs:
            out, err = proc.communicate(timeout=120)
            self.assertIn(proc.returncode, (0, 1), out + err)
        result = self.flash(rejecting, "--report", report)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        elapsed = time.monotonic() - started
        self.assertEqual(rejecting.requests(0x13), 1)

        with open(report) as f:
            text = f.read()
        self.assertTrue(text.endswith("\n"))
        records = [json.loads(line) for line in text.splitlines()]
        expected = [
            # board, status, result, verify
            (boards[0], 0, COMPLETE, {"size": size, "crc": self.sample.crc, "match": True}),
            (boards[1], 1, DIFFERS, {"size": size, "crc": flipped, "match": False}),
            (rejecting, 1, "the board ended the download without completing it", None),
        ]
        by_link = {record["link"]: record for record in records}
        self.assertEqual(len(by_link), len(records))
        self.assertEqual(records[-1]["link"], rejecting.link[0][2:] + ":" + rejecting.link[1])
        for board, status, result_text, verify in expected:
            link = board.link[0][2:] + ":" + board.link[1]
            with self.subTest(link=link):
                record = by_link[link]
                self.assertEqual(set(record), REPORT_KEYS)
                stamp = datetime.datetime.strptime(record["time"], "%Y-%m-%dT%H:%M:%S.%fZ").replace(
                    tzinfo=datetime.timezone.utc)
                self.assertLess(abs((datetime.datetime.now(datetime.timezone.utc) - stamp).total_seconds()), 300)
                self.assertEqual({k: record[k] for k in REPORT_KEYS - {"time", "seconds"}}, {
                    "version": version, "link": link, "image": os.path.abspath(self.sample.path), "size": size,
                    "crc": self.sample.crc, "device_name": "CORVANE1", "mode": "application", "result": result_text,
                    "status": status, "verify": verify})
                self.assertGreater(record["seconds"], 0)
                self.assertLess(record["seconds"], elapsed)


class FlashTcp(FlashCases, unittest.TestCase):
    LINK = "tcp"

    def test_image_filling_the_flash(self):
        # The largest image above base 0x4000: up to the last byte of the 1 MiB flash.
        sample = Sample(self.tmp.name, 0x100000 - 0x4000, filename="full.hex")
        board = self.board()
        result = run_cli(["flash", sample.path] + board.link, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(board.flash()[0x4000:], sample.image)

    def test_verify_waits_for_the_board_to_come_back(self):
        # The board goes away with its end reply, as one restarting into its
        # new application; a board on the same port, holding the image, then
        # answers the read-back.
        first = self.board("--exit-after-frames", download_requests(self.sample))
        port = int(first.link[1].rsplit(":", 1)[1])
        proc = popen([CLI, "flash", self.sample.path] + first.link + ["--verify", "--timeout", "60"],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(proc.communicate)
        self.addCleanup(proc.kill)
        first.proc.wait(timeout=60)
        second = self.board("--firmware", self.sample.path, port=port)
        out, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 0, out + err)
        self.assertEqual(out.splitlines()[-1], "Verified: the board holds size 0x%06X CRC 0x%04X" % (
            len(self.sample.image), self.sample.crc))
        self.assertGreaterEqual(second.requests(0x13), 1)
        self.assertEqual(second.requests(0x16), 0)

    def test_interrupt_during_the_read_back(self):
        # The board goes away with its end reply and none comes back: the
        # read-back opens the link again and again until the user's stop.
        first = self.board("--exit-after-frames", download_requests(self.sample))
        proc = popen([CLI, "flash", self.sample.path] + first.link + ["--verify", "--timeout", "600"],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.kill)
        # The read-back's first failed opening is said on standard error.
        seen = threading.Event()
        err = []

        def watch():
            for line in proc.stderr:
                err.append(line)
                if "Cannot conneted Device." in line:
                    seen.set()
        watcher = threading.Thread(target=watch)
        watcher.start()
        self.assertTrue(seen.wait(60), "the read-back never tried the link")
        proc.send_signal(signal.SIGINT)
        out = proc.stdout.read()
        self.assertEqual(proc.wait(timeout=60), 130)
        watcher.join(timeout=60)
        self.assertIn("COMPLETE UPDATE.", out)
        self.assertNotIn("Verified", out)
        self.assertEqual(err[-1], "interrupted: the verify was stopped\n")

    def test_no_board_listening(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        result = run_cli(["flash", self.sample.path, "--lan", "127.0.0.1:%d" % port])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout.splitlines()[-1], "Cannot conneted Device.")

    def test_interrupt_during_the_connection_wait(self):
        # A listener whose accept queue is full: the connection stays under
        # way (its SYN unanswered) for as long as the queue stays full.
        with socket.socket() as listener, socket.socket() as filler:
            listener.bind(("127.0.0.1", 0))
            listener.listen(0)
            filler.connect(listener.getsockname())
            port = listener.getsockname()[1]
            proc = popen([CLI, "flash", self.sample.path, "--lan", "127.0.0.1:%d" % port],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # The kernel shows the tool's attempt as SYN-SENT to the port.
            deadline = time.monotonic() + 30
            while not syn_sent_to(port) and time.monotonic() < deadline and proc.poll() is None:
                time.sleep(0.01)
            self.assertTrue(syn_sent_to(port), "the tool never started connecting")
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=30)
            self.assertEqual(proc.returncode, 130, out + err)
            self.assertNotIn("Cannot conneted Device.", out)
            self.assertIn("interrupted", err)
            # The tool has gone: nothing of it is queued at the listener.
            held, _ = listener.accept()
            held.close()
            listener.setblocking(False)
            with self.assertRaises(BlockingIOError):
                listener.accept()


def syn_sent_to(port):
    """True while some socket of this machine waits in SYN-SENT for 127.0.0.1:port."""
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[2] == "0100007F:%04X" % port and fields[3] == "02":
                return True
    return False


class FlashSerial(FlashCases, unittest.TestCase):
    LINK = "serial"

    def test_boot_loader(self):
        board = self.board("--boot-loader")
        result = self.flash(board, "--boot-loader")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines()[-1], COMPLETE)
        self.assertEqual(board.requests(0xA2), 1)
        self.assertEqual(board.requests(0x13), 0)
        self.assert_flash_holds(board, self.sample)

    def test_boot_loader_request_answered_no_stops(self):
        # The page would wait for the next request after No; the command stops.
        for answer in ("--no", "terminal"):
            with self.subTest(answer=answer):
                board = self.board("--boot-loader", "--firmware", self.sample.path)
                if answer == "terminal":
                    result = self.flash_answering_on_a_terminal(board, b"n\n", "--boot-loader")
                else:
                    result = self.flash(board, "--boot-loader", "--no", timeout=30)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                # The boot-loader asks every 500 ms, also while STOP runs; those
                # requests are answered No without asking anyone.
                questions = result.stdout.splitlines()[1:]
                self.assertGreaterEqual(len(questions), 2)
                self.assertEqual(questions, SAME_QUESTION.splitlines() * (len(questions) // 2))
                self.assertEqual(result.stderr.count("Answer [y/N]:"), 1 if answer == "terminal" else 0)
                self.assertEqual(board.requests(0xA2), len(questions) // 2)
                self.assertEqual(board.requests(0x19), 1)
                self.assertEqual(board.requests(0x16), 0)
                board.close()

    def test_boot_loader_mode_against_a_running_application(self):
        # The application sends no boot-loader request: the time-out stops the wait.
        board = self.board()
        result = self.flash(board, "--boot-loader", "--timeout", "1", timeout=30)
        self.assertEqual(result.returncode, 4, result.stdout + result.stderr)
        self.assertIn("waited for the boot-loader's request", result.stderr)
        self.assertEqual(board.requests(0x19), 1)
        self.assertEqual(board.requests(0x13), 0)

    def test_trace_lines_on_stderr(self):
        board = self.board()
        result = self.flash(board, "--trace")
        self.assertEqual(result.returncode, 0, result.stderr)
        trace = result.stderr.splitlines()
        self.assertEqual(trace[0], rtu([0x01, 0x13]).hex().upper())
        for line in trace:
            self.assertRegex(line, r"^[0-9A-F]+$")
        self.assertNotIn("011341ED", result.stdout)
        quiet = self.flash(board, "--yes")
        self.assertEqual(quiet.stderr.strip(), "answered Yes (--yes)")

    def test_no_such_port(self):
        result = run_cli(["flash", self.sample.path, "--serial", os.path.join(self.tmp.name, "ttyNONE")])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout.splitlines()[-1], "Fail To Open The Serial Port.")


if __name__ == "__main__":
    unittest.main()
