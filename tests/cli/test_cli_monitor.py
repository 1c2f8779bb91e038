"""`quillmark-cli monitor` and `write` against the simulated board, over TCP
and over a pseudo-terminal. Registers from 3 up hold their own address until
written; 0 to 2 change by themselves and refuse writes."""
import datetime
import json
import os
import re
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import CLI, STATS_RE, Board, popen, read_until, rtu, run_cli

ISO_MS = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"
RTT_RE = re.compile(r"^round trip \(ms\): min (\S+) mean (\S+) p99 (\S+) max (\S+) \((\d+) replies\)$")
NO_RTT = "round trip (ms): no reply"


def round_trips(line):
    """min, mean, p99, max and the count of the round-trip line."""
    m = RTT_RE.match(line)
    assert m, line
    return tuple(float(g) for g in m.groups()[:4]) + (int(m.group(5)),)


def statistics(line):
    m = STATS_RE.match(line)
    assert m, line
    return tuple(int(g) for g in m.groups())


class MonitorCases:
    LINK = None

    def board(self, *options):
        board = Board(self.LINK, *options)
        self.addCleanup(board.close)
        return board

    def test_table_rows_follow_the_page_fields(self):
        board = self.board()
        cases = [
            # address, quantity: fields as typed, parsed as the page parses them
            (["--address", "10", "--quantity", "3"], [("0x0010", "0x0010", "16"), ("0x0011", "0x0011", "17"),
                                                       ("0x0012", "0x0012", "18")]),
            (["--address", "0x1F", "--quantity", "1"], [("0x001F", "0x001F", "31")]),
            # Above 0xFFFF: the low 16 bits go on the wire, the rows count on from the whole value.
            (["--address", "1000A", "--quantity", "2"], [("0x1000A", "0x000A", "10"), ("0x1000B", "0x000B", "11")]),
        ]
        for fields, rows in cases:
            with self.subTest(fields=fields):
                result = run_cli(["monitor"] + board.link + fields + ["--count", "2", "--period", "20"])
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual([tuple(line.split()) for line in lines[:-1]], rows * 2)
                self.assertEqual(statistics(lines[-1]), (2, 2, 0))

    def test_csv_and_jsonl(self):
        board = self.board()
        csv = run_cli(["monitor"] + board.link + ["--address", "20", "--quantity", "2", "--count", "3",
                                                 "--format", "csv"])
        self.assertEqual(csv.returncode, 0, csv.stderr)
        lines = csv.stdout.splitlines()
        self.assertEqual(lines[0], "time,address,hex,dec")
        self.assertEqual(len(lines), 1 + 3 * 2)
        now = datetime.datetime.now(datetime.timezone.utc)
        for i, line in enumerate(lines[1:]):
            self.assertRegex(line, "^%s,0x%04X,0x%04X,%d$" % (ISO_MS, 0x20 + i % 2, 0x20 + i % 2, 0x20 + i % 2))
            stamp = datetime.datetime.strptime(line[:23] + "+0000", "%Y-%m-%dT%H:%M:%S.%f%z")
            self.assertLess(abs((now - stamp).total_seconds()), 60)
        self.assertEqual(statistics(csv.stderr.splitlines()[-2]), (3, 3, 0))
        self.assertEqual(round_trips(csv.stderr.splitlines()[-1])[4], 3)

        jsonl = run_cli(["monitor"] + board.link + ["--address", "20", "--quantity", "2", "--count", "2",
                                                   "--format", "jsonl"])
        self.assertEqual(jsonl.returncode, 0, jsonl.stderr)
        objects = [json.loads(line) for line in jsonl.stdout.splitlines()]
        for read in objects[:-1]:
            self.assertRegex(read["time"], "^%s$" % ISO_MS)
            self.assertEqual(read["rows"], [{"address": "0x0020", "hex": "0x0020", "dec": 32},
                                            {"address": "0x0021", "hex": "0x0021", "dec": 33}])
        self.assertEqual(len(objects), 3)
        self.assertEqual((objects[-1]["total"], objects[-1]["success"], objects[-1]["fail"]), (2, 2, 0))
        self.assertEqual(statistics(objects[-1]["statistics"]), (2, 2, 0))

    def test_time_outs_are_reported_and_counted(self):
        cases = [
            # board option, count, exit status, statistics
            ("2", 4, 0, (4, 2, 2)),  # every second reply dropped
            ("1", 2, 1, (2, 0, 2)),  # every request timed out
        ]
        for drop_every, count, status, stats in cases:
            with self.subTest(drop_every=drop_every):
                board = self.board("--drop-every", drop_every)
                result = run_cli(["monitor"] + board.link + ["--address", "30", "--count", count])
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(lines.count("time-out: no reply within 1000 ms"), stats[2])
                self.assertEqual(lines.count("0x0030      0x0030  48"), stats[1])
                self.assertEqual(statistics(lines[-1]), stats)
                # Time-outs have no round trip.
                rtt = result.stderr.splitlines()[-1]
                if stats[1]:
                    self.assertEqual(round_trips(rtt)[4], stats[1])
                else:
                    self.assertEqual(rtt, NO_RTT)
                board.close()

    def test_round_trip_times(self):
        # Every reply waits 40 ms at the board: each round trip is at least that.
        board = self.board("--delay", "40")
        result = run_cli(["monitor"] + board.link + ["--address", "30", "--count", "5", "--period", "10",
                                                    "--format", "jsonl"])
        self.assertEqual(result.returncode, 0, result.stderr)
        objects = [json.loads(line) for line in result.stdout.splitlines()]
        rtts = [read["rtt_ms"] for read in objects[:-1]]
        self.assertEqual(len(rtts), 5)
        for rtt in rtts:
            self.assertGreaterEqual(rtt, 40)
            self.assertLess(rtt, 1000)
        # The statistics line stays as the page writes it; the round trips follow it on stderr.
        self.assertEqual(statistics(objects[-1]["statistics"]), (5, 5, 0))
        low, mean, p99, high, count = round_trips(result.stderr.splitlines()[-1])
        self.assertEqual(count, 5)
        self.assertAlmostEqual(low, min(rtts), delta=0.006)
        self.assertAlmostEqual(high, max(rtts), delta=0.006)
        self.assertAlmostEqual(mean, sum(rtts) / 5, delta=0.006)
        # Of five, the 99th percentile is the slowest.
        self.assertEqual(p99, high)

        table = run_cli(["monitor"] + board.link + ["--address", "30", "--count", "2", "--period", "10"])
        self.assertEqual(table.returncode, 0, table.stderr)
        self.assertEqual(statistics(table.stdout.splitlines()[-1]), (2, 2, 0))
        self.assertGreaterEqual(round_trips(table.stderr.splitlines()[-1])[0], 40)

    def test_write_then_read_back(self):
        board = self.board()
        writes = [("40", "0x1234", 0x1234), ("41", "-1", 0xFFFF), ("42", "65535", 0xFFFF), ("0x43", "0Xbeef", 0xBEEF),
                  ("44", " -32768 ", 0x8000), ("45", "0x7", 7)]
        for address, value, _ in writes:
            with self.subTest(address=address, value=value):
                result = run_cli(["write"] + board.link + ["--address", address, "--value", value])
                self.assertEqual(result.returncode, 0, result.stderr)
        result = run_cli(["monitor"] + board.link + ["--address", "40", "--quantity", str(len(writes)), "--count", "1"])
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [line.split() for line in result.stdout.splitlines()[:-1]]
        self.assertEqual(rows, [["0x%04X" % (0x40 + i), "0x%04X" % v, str(v)] for i, (_, _, v) in enumerate(writes)])
        self.assertEqual(board.requests(0x06), len(writes))

    def test_refused_value_sends_nothing(self):
        board = self.board()
        # 0x... is read as hexadecimal, anything else as decimal; each whole.
        for value in ["70000", "-32769", "12abc", "abc", "", "1A2B", "0x12345", "0x", "0x1G", "1.5"]:
            with self.subTest(value=value):
                result = run_cli(["write"] + board.link + ["--address", "40", "--value", value])
                self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.splitlines(), [
                    '--value "%s" is not accepted: give a decimal value from -32768 to 65535, '
                    "or 0x and 1 to 4 hexadecimal digits (0x0000 to 0xFFFF)" % value])
        summary = board.stop()
        self.assertIn("requests: none", summary)
        if self.LINK == "tcp":
            self.assertIn("connections: 0", summary)

    def test_write_without_reply_exits_4(self):
        board = self.board("--drop-every", "1")
        started = time.monotonic()
        result = run_cli(["write"] + board.link + ["--address", "50", "--value", "1"])
        self.assertEqual(result.returncode, 4, result.stdout + result.stderr)
        self.assertLess(time.monotonic() - started, 5)
        self.assertIn("no reply to the write within 1000 ms", result.stderr)
        self.assertEqual(board.requests(0x06), 1)
        self.assertEqual(board.requests(0x04), 0)

    def test_interrupt_prints_statistics_and_exits_130(self):
        board = self.board()
        for stop_signal in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=stop_signal.name):
                proc = popen([CLI, "monitor"] + board.link + ["--address", "60"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
                before = read_until(proc, r"^0x0060", 20)
                proc.send_signal(stop_signal)
                out, err = proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, 130, err)
                lines = (before + out).splitlines()
                total, success, fail = statistics(lines[-1])
                self.assertEqual((total, fail), (success, 0))
                self.assertEqual(success, sum(1 for line in lines if line.startswith("0x0060")))


class MonitorTcp(MonitorCases, unittest.TestCase):
    LINK = "tcp"

    def test_no_board_listening(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            address = "127.0.0.1:%d" % s.getsockname()[1]
        for command in (["monitor", "--count", "1"], ["write", "--address", "1", "--value", "1"]):
            with self.subTest(command=command[0]):
                result = run_cli(command + ["--lan", address])
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.strip(), "Corvane에 접속하지 못하였습니다.")


class MonitorSerial(MonitorCases, unittest.TestCase):
    LINK = "serial"

    def test_trace_lines_on_stderr(self):
        board = self.board()
        result = run_cli(["monitor"] + board.link + ["--address", "0A", "--count", "1", "--trace"])
        self.assertEqual(result.returncode, 0, result.stderr)
        trace = result.stderr.splitlines()
        self.assertEqual(trace[0], rtu([0x01, 0x04, 0x00, 0x0A, 0x00, 0x01]).hex().upper())
        self.assertEqual(trace[1], rtu([0x01, 0x04, 0x02, 0x00, 0x0A]).hex().upper())
        self.assertEqual(result.stdout.splitlines()[0].split(), ["0x000A", "0x000A", "10"])

    def test_write_interrupted_while_awaiting_its_reply_exits_130(self):
        # The board never answers, so the write stays outstanding for its
        # 1000 ms; Ctrl-C in that time must not read as a silent board (4).
        # The tool's trace of the request is the sign that it went out.
        board = self.board("--drop-every", "1")
        proc = popen([CLI, "write"] + board.link + ["--address", "50", "--value", "1", "--trace"],
                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        before = read_until(proc, "^%s$" % rtu([0x01, 0x06, 0x00, 0x50, 0x00, 0x01]).hex().upper(), 20)
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, 130, before + out)
        self.assertNotIn("no reply to the write", before + out)
        self.assertNotIn("written:", before + out)
        self.assertEqual(board.requests(0x06), 1)

    def test_no_such_port(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "ttyNONE")
            result = run_cli(["monitor", "--serial", path, "--count", "1"])
        self.assertEqual(result.returncode, 2)
        # The reason, naming the port, then the page's own message.
        reason, message = result.stderr.strip().splitlines()
        self.assertEqual(reason, "cannot open %s: no such usable port: No such file or directory" % path)
        self.assertEqual(message, "시리얼 포트를 열지 못하였습니다.")


if __name__ == "__main__":
    unittest.main()
