"""quillmark-cli without a board: the argument contract and `inspect`."""
import json
import re
import os
import subprocess
import sys
import tempfile
import unittest

from harness import Sample, crc16, load_text, make_sample_hex, popen, run_cli

rec = make_sample_hex.record


def bad_checksum(line):
    """The record with its checksum off by one."""
    return line[:-2] + "%02X" % ((int(line[-2:], 16) + 1) & 0xFF)


class Arguments(unittest.TestCase):
    def test_help_and_version(self):
        top = run_cli(["--help"])
        self.assertEqual(top.returncode, 0, top.stderr)
        for command in ("ports", "inspect", "flash", "monitor", "write"):
            self.assertIn(command, top.stdout)
        expected = {
            "inspect": ["--device", "--dump", "--json"],
            "flash": ["--serial", "--lan", "--boot-loader", "--yes", "--no", "--timeout", "--trace", "--json",
                      "--force"],
            "monitor": ["--address", "--quantity", "--period", "--count", "--format", "--trace"],
            "write": ["--address", "--value", "--trace"],
            "ports": [],
        }
        for command, options in expected.items():
            with self.subTest(command=command):
                result = run_cli([command, "--help"])
                self.assertEqual(result.returncode, 0, result.stderr)
                for option in options:
                    self.assertIn(option, result.stdout)
        version = run_cli(["--version"])
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^quillmark-cli \d+\.\d+\.\d+\n$")

    def test_usage_errors_exit_3_with_a_message(self):
        cases = [
            [],
            ["frobnicate"],
            ["inspect"],
            ["inspect", "a.hex", "--device", "k70"],
            ["flash", "a.hex"],
            ["flash", "a.hex", "--serial", "/dev/null", "--serial", "/dev/null"],
            ["flash", "a.hex", "--lan", "127.0.0.1", "--boot-loader"],
            ["flash", "a.hex", "--lan", "127.0.0.1:70000"],
            ["flash", "a.hex", "--lan", "board.local"],
            ["flash", "a.hex", "--serial", "/dev/null", "--yes", "--no"],
            ["flash", "a.hex", "--serial", "/dev/null", "--timeout", "0"],
            ["monitor", "--lan", "127.0.0.1", "--format", "xml"],
            ["monitor", "--lan", "127.0.0.1", "--count", "0"],
            ["write", "--lan", "127.0.0.1", "--address", "10"],
            ["write", "--value", "1", "--address", "10"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = run_cli(args)
                self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertNotEqual(result.stderr.strip(), "")

    def test_lan_address_takes_a_dotted_quad_and_a_port(self):
        # The address is four decimal fields 0-255 with no leading zero, as
        # the C library's inet_pton takes IPv4; the port 1-65535. The image
        # is missing, so an accepted address ends at the load, before any
        # link is opened.
        cases = [
            ("0.0.0.0", True),
            ("255.255.255.255:502", True),
            ("192.168.0.100:1", True),
            ("10.0.0.1:65535", True),
            ("1.2.3.0", True),
            ("1.2.3", False),
            ("1.2.3.4.5", False),
            ("1.2.3.4.", False),
            ("1..3.4", False),
            ("256.1.1.1", False),
            ("1.2.3.256", False),
            ("1234.1.1.1", False),
            ("01.2.3.4", False),
            ("1.2.3.00", False),
            (" 1.2.3.4", False),
            ("1.2.3.4 ", False),
            ("0x1.2.3.4", False),
            ("1.2.3.-4", False),
            ("1.2.3.4:0", False),
            ("1.2.3.4:65536", False),
            ("1.2.3.4:", False),
            ("1.2.3.4:502:1", False),
            (":502", False),
        ]
        missing = os.path.join(tempfile.gettempdir(), "quillmark-no-such-image.hex")
        for address, accepted in cases:
            with self.subTest(address=address):
                result = run_cli(["flash", missing, "--lan", address])
                self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
                if accepted:
                    self.assertEqual(result.stdout, "[ ERROR ] : HEX file does not exist .\n")
                    self.assertNotIn("--lan", result.stderr)
                else:
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(result.stderr.splitlines(), [
                        "--lan: expected an IPv4 address with an optional :PORT (1-65535), got '%s'" % address,
                        "Run with --help for more information."])

    def test_a_port_another_program_holds_is_refused_by_name(self):
        master, slave = os.openpty()
        path = os.ttyname(slave)
        os.close(slave)
        # A plain open, no lock: what a terminal program or a second tool does.
        holder = popen([sys.executable, "-c",
                        "import os, sys; os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY); print('held', flush=True); "
                        "sys.stdin.read()", path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "held")
            for args in (["write", "--address", "10", "--value", "1"], ["monitor", "--address", "10", "--count", "1"]):
                with self.subTest(command=args[0]):
                    result = run_cli(args + ["--serial", path])
                    self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                    self.assertIn(path, result.stderr)
                    self.assertIn("another program holds it", result.stderr)
        finally:
            holder.stdin.close()
            holder.wait(timeout=30)
            os.close(master)

    def test_ports_lists_device_paths(self):
        result = run_cli(["ports"])
        self.assertEqual(result.returncode, 0, result.stderr)
        for line in result.stdout.splitlines():
            self.assertRegex(line, r"^/dev/\S+$")


class Inspect(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def write_hex(self, name, lines):
        with open(self.path(name), "w") as out:
            out.write("\n".join(lines) + "\n")
        return self.path(name)

    def write_bin(self, name, data):
        with open(self.path(name), "wb") as out:
            out.write(data)
        return self.path(name)

    def inspect(self, args):
        dump = self.path("dump.bin")
        if os.path.exists(dump):
            os.remove(dump)
        result = run_cli(["inspect"] + args + ["--dump", dump])
        if not os.path.exists(dump):
            return result, None
        with open(dump, "rb") as f:
            return result, f.read()

    def test_load_texts_base_name_and_dump_by_device_kind(self):
        named = bytearray(b"\x5a" * 0x500)
        named[0x420:0x428] = b"CORVANE1"
        k10 = bytearray(range(256)) * 5
        k10[0x411:0x419] = b"CORVANE2"
        th2 = bytearray(b"\x11" * 0x440)
        th2[0x420:0x428] = b"CORV_TH2"
        cases = [
            # device, file, expected image, base, name, CPU-core message
            ("k60-hex", self.write_hex("k60.hex", make_sample_hex.hex_lines(named, 0x4000)), bytes(named),
             0x4000, "CORVANE1", "Your choice CPU Core is MK60DN512."),
            ("k10", self.write_hex("k10.hex", make_sample_hex.hex_lines(k10, 0x2000)), bytes(k10),
             0x2000, "CORVANE2", "Your choice CPU Core is MK60F1M."),
            # The first data record sets the base, whatever the kind said; the
            # name window follows the base.
            ("k10", self.write_hex("th2.hex", make_sample_hex.hex_lines(th2, 0x4000)), bytes(th2),
             0x4000, "CORV_TH2", "CPU Core is MK60F1M. USB Type"),
            ("none", self.write_hex("none.hex", make_sample_hex.hex_lines(th2, 0x8000)), bytes(th2),
             0x8000, "", None),
            # A 13-byte binary file pads to 16; binary loads keep the kind's base.
            ("k60-bin", self.write_bin("short.bin", bytes(range(1, 14))), bytes(range(1, 14)) + b"\xff" * 3,
             0x10000, "", None),
            ("k60-bin", self.write_bin("named.bin", bytes(named)), bytes(named),
             0x10000, "CORVANE1", "Your choice CPU Core is MK60DN512."),
        ]
        for device, path, image, base, name, core in cases:
            with self.subTest(device=device, file=os.path.basename(path)):
                result, dump = self.inspect([path, "--device", device])
                self.assertEqual(result.returncode, 0, result.stderr)
                expected = [load_text(len(image), crc16(image), binary=device == "k60-bin"),
                            "Base : 0x%08X" % base, "Device name : " + name]
                if core:
                    expected.append(core)
                self.assertEqual(result.stdout.splitlines(), expected)
                self.assertEqual(result.stderr, "")
                self.assertEqual(dump, image)

    def test_hex_gap_and_padding(self):
        # Highest record: 5 bytes at offset 0x1000 -> size 0x1008; the gap and the padding stay 0xFF.
        path = self.write_hex("gap.hex", [rec(0x4000, 0, b"\x01\x02"), rec(0x5000, 0, b"ABCDE"), rec(0, 1)])
        result, dump = self.inspect([path])
        expected = bytearray(b"\xff" * 0x1008)
        expected[0:2] = b"\x01\x02"
        expected[0x1000:0x1005] = b"ABCDE"
        self.assertEqual(result.stdout.splitlines()[0], load_text(0x1008, crc16(expected)))
        self.assertEqual(dump, bytes(expected))

    def test_load_failures_print_the_page_text_and_exit_3(self):
        os.mkdir(self.path("folder"))
        cases = [
            (["missing.hex"], "[ ERROR ] : HEX file does not exist ."),
            (["missing.bin", "--device", "k60-bin"], "[ ERROR ] : Binary file does not exist ."),
            ([""], "[ ERROR ] : HEX file directory is Wrong."),
            ([self.path("folder")], "[ ERROR ] : HEX file is not open."),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                result, dump = self.inspect(args)
                self.assertEqual(result.returncode, 3)
                self.assertEqual(result.stdout, text + "\n")
                self.assertIsNone(dump)

    def warnings_file(self):
        data = bytes(range(16))
        lines = [
            rec(0x4000, 0, data),
            rec(0, 0x03, b"\x00\x00\x40\x00"),  # start segment address: ignored
            rec(0, 0x05, b"\x00\x00\x40\x00"),  # start linear address: ignored
            rec(0x3000, 0, b"\xaa" * 4),        # line 4, below the base: dropped
            bad_checksum(rec(0x4010, 0, data)),  # line 5: loaded anyway
            rec(0, 0x04, b"\x00\x10"),          # upper word 0x0010
            rec(0x4000, 0, b"\xbb" * 8),        # line 7, offset 0x100000: outside the image
            rec(0, 0x04, b"\x00\x00"),
            rec(0, 1),
            rec(0x4020, 0, b"\xcc" * 8),        # after the end-of-file record: loaded
        ]
        image = data + data + b"\xcc" * 8
        return self.write_hex("warnings.hex", lines), image

    def test_warnings_go_to_stderr_and_change_nothing(self):
        path, image = self.warnings_file()
        result, dump = self.inspect([path])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[0], load_text(len(image), crc16(image)))
        self.assertEqual(dump, image)
        self.assertEqual(result.stderr.splitlines(), [
            "warning: 8 data bytes lie outside the 1 MiB image (offset 0x100000 and above) and were not loaded "
            "(line 7)",
            "warning: 2 records of types other than 00, 01, 02 and 04 were ignored",
            "warning: 1 data records below the base address were dropped (line 4)",
            "warning: 1 data records come after an end-of-file record (they were loaded)",
            "warning: 1 records have a checksum that does not add up, loaded as they are (line 5)",
        ])

    def test_flash_refuses_a_file_not_loaded_as_written_before_the_link(self):
        # Nothing listens at the address: a flash that got as far as the link
        # would end with status 2.
        path, image = self.warnings_file()
        refused = ["not downloaded (--force to download anyway): " + text for text in (
            "1 line has a wrong checksum (line 5).",
            "1 line holds data below the image's start address (line 4).",
            "1 line holds data beyond 1 MiB (line 7).")]
        result = run_cli(["flash", path, "--lan", "127.0.0.1:1"])
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines(), [load_text(len(image), crc16(image))])
        self.assertEqual(result.stderr.splitlines(), [
            "warning: 2 records of types other than 00, 01, 02 and 04 were ignored",
            "warning: 1 data records come after an end-of-file record (they were loaded)"] + refused)

        result = run_cli(["flash", path, "--lan", "127.0.0.1:1", "--json"])
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        events = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual([e["event"] for e in events], ["load", "result"])
        self.assertEqual(events[-1]["status"], 3)
        self.assertEqual(result.stderr.splitlines(), refused)

        forced = run_cli(["flash", path, "--lan", "127.0.0.1:1", "--force"])
        self.assertEqual(forced.returncode, 2, forced.stdout + forced.stderr)
        self.assertNotIn("not downloaded", forced.stderr)
        self.assertIn("warning: 1 records have a checksum that does not add up, loaded as they are (line 5)",
                      forced.stderr)

    def test_flash_refuses_each_kind_of_problem_on_its_own(self):
        # Each file has one kind of problem and nothing else to warn of; its
        # image is the two good records either way. Nothing listens at the
        # address, so a refusal (3) is told apart from a flash that reached
        # the link (2), as --force does.
        data = bytes(range(16))
        good = [rec(0x4000, 0, data), rec(0x4010, 0, data[::-1])]
        end = rec(0, 1)
        cases = [
            ("wrong checksum", [good[0], bad_checksum(good[1]), end],
             "1 line has a wrong checksum (line 2)."),
            ("below the base", good + [rec(0x3FF0, 0, b"\xaa" * 16), end],
             "1 line holds data below the image's start address (line 3)."),
            # Upper word 0x0010: image offset 0x100000.
            ("beyond 1 MiB", good + [rec(0, 0x04, b"\x00\x10"), rec(0x4000, 0, b"\xbb" * 8), end],
             "1 line holds data beyond 1 MiB (line 4)."),
        ]
        image = data + data[::-1]
        for name, lines, problem in cases:
            with self.subTest(name):
                path = self.write_hex("single.hex", lines)
                result = run_cli(["flash", path, "--lan", "127.0.0.1:1"])
                self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
                self.assertEqual(result.stdout.splitlines(), [load_text(len(image), crc16(image))])
                self.assertEqual(result.stderr.splitlines(),
                                 ["not downloaded (--force to download anyway): " + problem])

                forced = run_cli(["flash", path, "--lan", "127.0.0.1:1", "--force"])
                self.assertEqual(forced.returncode, 2, forced.stdout + forced.stderr)
                self.assertNotIn("not downloaded", forced.stderr)

    def test_flash_refuses_an_empty_image_before_the_link(self):
        empty = self.write_bin("empty.bin", b"")
        result = run_cli(["flash", empty, "--device", "k60-bin", "--lan", "127.0.0.1:1"])
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(result.stdout.splitlines(), [load_text(0, 0xFFFF, binary=True),
                                                      "Please!! First load the Firmware "])

    def test_json_holds_the_same_facts(self):
        path, image = self.warnings_file()
        result = run_cli(["inspect", path, "--json"])
        self.assertEqual(result.returncode, 0, result.stderr)
        facts = json.loads(result.stdout)
        self.assertEqual(facts["text"], load_text(len(image), crc16(image)))
        self.assertEqual((facts["size"], facts["crc"], facts["base"]), (len(image), "0x%04X" % crc16(image),
                                                                       "0x00004000"))
        self.assertEqual(facts["warnings"], {"bytes_outside_image": 8, "ignored_records": 2, "records_below_base": 1,
                                             "records_after_eof": 1, "checksum_mismatches": 1, "short_lines": 0})
        self.assertEqual(facts["problems"], {"wrong_checksum": {"lines": 1, "first_lines": [5]},
                                             "below_base": {"lines": 1, "first_lines": [4]},
                                             "beyond_image": {"lines": 1, "first_lines": [7]}})
        sample = Sample(self.tmp.name, 2000)
        facts = json.loads(run_cli(["inspect", sample.path, "--json"]).stdout)
        self.assertEqual((facts["device_name"], facts["cpu_core"]), ("CORVANE1", "Your choice CPU Core is MK60DN512."))
        missing = run_cli(["inspect", self.path("none.hex"), "--json"])
        self.assertEqual(missing.returncode, 3)
        self.assertEqual(json.loads(missing.stdout)["text"], "[ ERROR ] : HEX file does not exist .")


try:
    import intelhex
except ImportError:  # Debian's python3-intelhex, installed by scripts/deps
    intelhex = None

MIB = 0x100000


def pattern(address, size):
    """Bytes that tell where they were meant to go."""
    return bytes((address * 7 + i * 13 + (address >> 12)) & 0xFF for i in range(size))


@unittest.skipIf(intelhex is None, "Debian's python3-intelhex is not installed (scripts/deps installs it)")
class HexAgainstIntelhex(unittest.TestCase):
    """The image `inspect` loads, beside python3-intelhex's reading of the same
    records (checksums made right for it, as it refuses them otherwise)."""

    # name, records (address, type, data[, True for a wrong checksum]), base,
    # first line numbers of the problems
    CASES = [
        ("wrong checksums", [(0x4000, 0, pattern(0x4000, 16)), (0x4010, 0, pattern(0x4010, 16), True),
                             (0x4020, 0, pattern(0x4020, 16), True), (0, 1, b"")],
         0x4000, {"wrong_checksum": [2, 3]}),
        ("below the base", [(0x4000, 0, pattern(0x4000, 16)), (0x3000, 0, pattern(0x3000, 8)),
                            (0x3FF0, 0, pattern(0x3FF0, 16)), (0x4010, 0, pattern(0x4010, 16)), (0, 1, b"")],
         0x4000, {"below_base": [2, 3]}),
        # Offset 0xFFFF8: 8 bytes in the image, 8 beyond; then a record wholly beyond.
        ("beyond 1 MiB", [(0x4000, 0, pattern(0x4000, 16)), (0, 4, b"\x00\x10"), (0x3FF8, 0, pattern(0x103FF8, 16)),
                          (0x5000, 0, pattern(0x105000, 16)), (0, 1, b"")],
         0x4000, {"beyond_image": [3, 4]}),
        ("segment 0", [(0, 2, b"\x00\x00"), (0x4000, 0, pattern(0x4000, 16)), (0x4010, 0, pattern(0x4010, 16)),
                       (0, 1, b"")],
         0x4000, {}),
        # 0x1230 + 0xFFF0 overlap: the address is their sum. A record may run
        # past the end of its segment.
        ("segment non-zero", [(0, 2, b"\x04\x00"), (0x0000, 0, pattern(0x4000, 16)), (0, 2, b"\x01\x23"),
                              (0xFFF0, 0, pattern(0x11220, 16)), (0, 2, b"\x04\x00"),
                              (0xFFF8, 0, pattern(0x13FF8, 16)), (0, 1, b"")],
         0x4000, {}),
        ("02 and 04 mixed, the last applies", [
            (0, 4, b"\x00\x01"), (0x0000, 0, pattern(0x10000, 16)),
            (0, 2, b"\x20\x00"), (0x0010, 0, pattern(0x20010, 16)),
            (0, 4, b"\x00\x01"), (0x0100, 0, pattern(0x10100, 16)),
            (0, 2, b"\x18\x00"), (0x8020, 0, pattern(0x20020, 16)),
            (0, 4, b"\x00\x02"), (0x0030, 0, pattern(0x20030, 16)), (0, 1, b"")],
         0x10000, {}),
    ]

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def write(self, name, records, as_written):
        lines = []
        for address, rtype, data, *wrong in records:
            line = rec(address, rtype, data)
            lines.append(bad_checksum(line) if wrong and as_written else line)
        path = os.path.join(self.tmp.name, name)
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")
        return path

    def test_image_matches_intelhex(self):
        for name, records, base, problems in self.CASES:
            with self.subTest(name):
                ours = self.write("ours.hex", records, as_written=True)
                dump = os.path.join(self.tmp.name, "dump.bin")
                result = run_cli(["inspect", ours, "--json", "--dump", dump])
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                facts = json.loads(result.stdout)
                with open(dump, "rb") as f:
                    image = f.read()

                oracle = intelhex.IntelHex(self.write("oracle.hex", records, as_written=False))
                # What the image keeps: nothing below its first record, nothing past 1 MiB.
                kept = {a: oracle[a] for a in oracle.addresses() if base <= a < base + MIB}
                end = max(kept) + 1 - base
                expected = bytearray(b"\xff" * (end + -end % 8))
                for address, value in kept.items():
                    expected[address - base] = value
                self.assertEqual(facts["base"], "0x%08X" % base)
                self.assertEqual((facts["size"], facts["crc"]), (len(expected), "0x%04X" % crc16(expected)))
                self.assertEqual(image, bytes(expected))
                self.assertEqual({kind: p["first_lines"] for kind, p in facts["problems"].items() if p["lines"]},
                                 problems)


if __name__ == "__main__":
    unittest.main()
