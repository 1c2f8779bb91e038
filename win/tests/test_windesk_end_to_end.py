"""quillmark.exe under Wine against the Linux simulated board, driven by
windesk_e2e_driver.exe through window messages: each path the technician
takes, with the board's flash checked afterwards.

QM_E2E_DRIVER names the driver, QM_QUILLMARK_EXE the program, QM_BOARD the
Linux board, QM_WINE_RUN the wrapper that runs a Windows program under Wine,
QM_WINEPREFIX the prefix."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "cli"))
from harness import Board, FlashChecks, Sample, map_to_com, popen  # noqa: E402

DRIVER = os.environ.get("QM_E2E_DRIVER", "")
WINE_RUN = os.environ.get("QM_WINE_RUN", "")


def run_driver(case, env, timeout=300):
    """The driver's exit status and output for one of its cases."""
    proc = popen([WINE_RUN, DRIVER, "--gtest_filter=" + case], stdin=subprocess.DEVNULL,
                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=dict(os.environ, **env))
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
        raise AssertionError("the driver's %s did not end within %d s:\n%s" %
                             (case, timeout, out.decode(errors="replace")))
    return proc.returncode, out.decode(errors="replace").replace("\r\n", "\n")


class DesktopEndToEnd(FlashChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ("QM_E2E_DRIVER", "QM_QUILLMARK_EXE", "QM_BOARD", "QM_WINE_RUN", "QM_WINEPREFIX"):
            if not os.environ.get(name):
                raise unittest.SkipTest(name + " is not set")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.sample = Sample(cls.tmp.name, 65536)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def assert_driver_passes(self, case, env):
        status, out = run_driver(case, env)
        self.assertEqual(status, 0, out)
        self.assertIn("[  PASSED  ] 1 test", out)

    def lan_board(self, *options):
        board = Board("tcp", *options)
        self.addCleanup(board.close)
        return board, {"QM_E2E_PORT": board.link[1].rsplit(":", 1)[1], "QM_E2E_IMAGE": self.sample.path}

    def test_lan_download_lands_the_image(self):
        board, env = self.lan_board()
        self.assert_driver_passes("DesktopEndToEnd.LanDownloadCompletes", env)
        self.assert_flash_holds(board, self.sample)
        self.assertIn("downloads: started 1, completed 1", board.stop())

    def test_parameter_read_and_write_reach_the_board(self):
        board, env = self.lan_board()
        self.assert_driver_passes("DesktopEndToEnd.ParameterReadWriteThroughTheDialog", env)
        # The one HEX OK, and no write from the dialogs cancelled after it.
        self.assertEqual(board.requests(0x06), 1)
        self.assertGreater(board.requests(0x04), 1)

    def test_close_with_the_write_dialog_open(self):
        board, env = self.lan_board()
        self.assert_driver_passes("DesktopEndToEnd.CloseWithTheWriteDialogOpen", env)
        self.assertEqual(board.requests(0x06), 0)

    def com_board(self, com, *options):
        """The board on a pseudo-terminal that is COMn in the prefix (a link in
        its device folder, seen by Wine at the next open)."""
        board = Board("serial", *options)
        self.addCleanup(board.close)
        map_to_com(self, board.link[1], os.environ["QM_WINEPREFIX"], com)
        return board, {"QM_E2E_COM": "COM%d" % com, "QM_E2E_IMAGE": self.sample.path}

    def test_boot_loader_download_over_com_lands_the_image(self):
        board, env = self.com_board(10, "--boot-loader")
        self.assert_driver_passes("DesktopEndToEnd.BootLoaderDownloadOverComCompletes", env)
        self.assert_flash_holds(board, self.sample)
        self.assertEqual(board.requests(0xA2), 1)
        self.assertEqual(board.requests(0x13), 0)

    def test_serial_trace_in_the_console(self):
        board, env = self.com_board(11)
        self.assert_driver_passes("DesktopEndToEnd.SerialTraceIsInTheConsoleInItsColours", env)
        self.assert_flash_holds(board, self.sample)
        self.assertIn("downloads: started 1, completed 1", board.stop())

    def test_close_during_a_download_stops_it_on_the_board(self):
        # Slow replies keep the download running while the window is closed.
        board, env = self.lan_board("--delay", "100")
        self.assert_driver_passes("DesktopEndToEnd.CloseDuringADownloadAsksThenStopsIt", env)
        summary = board.stop()
        self.assertRegex(summary, r"downloads: started 1, completed 0, .*stopped 1")


if __name__ == "__main__":
    unittest.main()
