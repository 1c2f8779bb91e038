"""quillmark-cli without a board: the argument contract and `inspect`."""
import json
import re
import os
import tempfile
import unittest

from harness import Sample, crc16, load_text, make_sample_hex, run_cli

rec = make_sample_hex.record


class Arguments(unittest.TestCase):
    def test_help_and_version(self):
        top = run_cli(["--help"])
        self.assertEqual(top.returncode, 0, top.stderr)
        for command in ("ports", "inspect", "flash", "monitor", "write"):
            self.assertIn(command, top.stdout)
        expected = {
            "inspect": ["--device", "--dump", "--json"],
            "flash": ["--serial", "--lan", "--boot-loader", "--yes", "--no", "--timeout", "--trace", "--json"],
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
            ["flash", "a.hex", "--serial", "/dev/null", "--lan", "127.0.0.1"],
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
        bad = rec(0x4010, 0, data)
        bad = bad[:-2] + "%02X" % ((int(bad[-2:], 16) + 1) & 0xFF)
        lines = [
            rec(0x4000, 0, data),
            rec(0, 0x02, b"\x10\x00"),          # segment address: ignored
            rec(0, 0x05, b"\x00\x00\x40\x00"),  # start linear address: ignored
            rec(0x3000, 0, b"\xaa" * 4),        # below the base: dropped
            bad,                                # checksum off by one: loaded anyway
            rec(0, 0x04, b"\x00\x10"),          # upper word 0x0010
            rec(0x4000, 0, b"\xbb" * 8),        # offset 0x100000: outside the image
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
        warnings = result.stderr.splitlines()
        for expected in (r"^warning: 8 data bytes .*outside", r"^warning: 2 records of types other than 00, 01 and 04",
                         r"^warning: 1 data records below the base", r"^warning: 1 data records .*after an end-of-file",
                         r"^warning: 1 records .*checksum"):
            self.assertTrue(any(re.search(expected, w) for w in warnings), (expected, warnings))
        self.assertEqual(len(warnings), 5, warnings)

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
        sample = Sample(self.tmp.name, 2000)
        facts = json.loads(run_cli(["inspect", sample.path, "--json"]).stdout)
        self.assertEqual((facts["device_name"], facts["cpu_core"]), ("CORVANE1", "Your choice CPU Core is MK60DN512."))
        missing = run_cli(["inspect", self.path("none.hex"), "--json"])
        self.assertEqual(missing.returncode, 3)
        self.assertEqual(json.loads(missing.stdout)["text"], "[ ERROR ] : HEX file does not exist .")


if __name__ == "__main__":
    unittest.main()
