"""Figures of quillmark.exe, the Windows desktop program, under Wine: its
size (as built and stripped), the time from its start to its first dialog
(the device selection) being up with a warm Wine server, and a 1 MiB LAN download's time from START to
"COMPLETE UPDATE." into the Linux simulated board, beside the same download
by the Linux quillmark-cli into the same board. Medians of --runs runs after
one warm-up; the download is driven by windesk_e2e_driver.exe through window
messages, as the end-to-end tests drive it.

    python3 bench/windesk/windesk_figures.py BUILD_WINDOWS BUILD_DEFAULT [--runs N]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "cli", "sample"))
import make_sample_hex  # noqa: E402

WINE_RUN = os.path.join(ROOT, "cmake", "wine-run")
SERVER_CTL = os.path.join(ROOT, "tests", "win32", "wineserver-ctl")
DISPLAY_CTL = os.path.join(ROOT, "win", "tests", "display-ctl")
FIGURE_RE = re.compile(r"\[ figure \] (selection up|window up|download) (\d+) ms")


def start_board(board):
    proc = subprocess.Popen([board, "--tcp", "127.0.0.1:0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    return proc, proc.stdout.readline().strip().split(": ", 1)[1]


def stop_board(proc):
    proc.terminate()
    proc.communicate(timeout=20)


def write_image(directory, size):
    raw = make_sample_hex.make_image(size, "CORVANE1", 0x4000, 1)
    path = os.path.join(directory, "image.hex")
    with open(path, "w") as out:
        out.write("\n".join(make_sample_hex.hex_lines(raw, 0x4000)) + "\n")
    return path


def desktop_run(driver, exe, board, image, prefix):
    """The selection-up and download times in seconds of one driven run."""
    proc, link = start_board(board)
    try:
        env = dict(os.environ, QM_QUILLMARK_EXE=exe, QM_E2E_PORT=link.rsplit(":", 1)[1], QM_E2E_IMAGE=image,
                   QM_WINEPREFIX=prefix)
        result = subprocess.run([WINE_RUN, driver, "--gtest_filter=DesktopEndToEnd.LanDownloadCompletes"],
                                stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=600)
    finally:
        stop_board(proc)
    out = result.stdout.decode(errors="replace")
    figures = dict((m.group(1), int(m.group(2)) / 1000.0) for m in FIGURE_RE.finditer(out))
    if result.returncode != 0 or "selection up" not in figures or "download" not in figures:
        raise SystemExit("the driven run failed:\n" + out + result.stderr.decode(errors="replace"))
    return figures["selection up"], figures["download"]


def linux_cli_run(cli, board, image):
    proc, link = start_board(board)
    try:
        start = time.monotonic()
        result = subprocess.run([cli, "flash", image, "--yes", "--lan", link], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=600)
        elapsed = time.monotonic() - start
    finally:
        stop_board(proc)
    if result.returncode != 0:
        raise SystemExit("quillmark-cli failed: " + result.stderr.decode(errors="replace"))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_windows")
    parser.add_argument("build_default")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    exe = os.path.abspath(os.path.join(args.build_windows, "win", "quillmark.exe"))
    driver = os.path.abspath(os.path.join(args.build_windows, "win", "tests", "windesk_e2e_driver.exe"))
    board = os.path.abspath(os.path.join(args.build_default, "tools", "board", "quillmark-board"))
    cli = os.path.abspath(os.path.join(args.build_default, "cli", "quillmark-cli"))
    prefix = os.path.abspath(os.path.join(args.build_windows, "wineprefix"))

    with tempfile.TemporaryDirectory() as tmp:
        stripped = os.path.join(tmp, "quillmark.exe")
        subprocess.run(["x86_64-w64-mingw32-strip", "-o", stripped, exe], check=True)
        print("quillmark.exe size: %.2f MB as built, %.2f MB stripped (goal <= 4 MB)" %
              (os.path.getsize(exe) / 1e6, os.path.getsize(stripped) / 1e6))

        # 1 MiB of flash less the application's base: the largest image the
        # board takes.
        image = write_image(tmp, 1024 * 1024 - 0x4000)
        subprocess.run([DISPLAY_CTL, "start", prefix], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([SERVER_CTL, "start", prefix], check=True, stdout=subprocess.DEVNULL)
        try:
            desktop_run(driver, exe, board, image, prefix)  # warm-up
            runs = [desktop_run(driver, exe, board, image, prefix) for _ in range(args.runs)]
        finally:
            subprocess.run([SERVER_CTL, "stop", prefix], stdout=subprocess.DEVNULL)
            subprocess.run([DISPLAY_CTL, "stop", prefix], stdout=subprocess.DEVNULL)
        window = statistics.median(r[0] for r in runs)
        download = statistics.median(r[1] for r in runs)
        print("start to the device selection dialog, Wine warm: median %.3f s of %d (goal <= 1 s)" %
              (window, len(runs)))
        print("1 MiB (less the 16 KiB base) LAN download, quillmark.exe under Wine: median %.2f s" % download)
        if shutil.which(cli) or os.path.exists(cli):
            linux = statistics.median(linux_cli_run(cli, board, image) for _ in range(args.runs))
            print("1 MiB (less the 16 KiB base) LAN download, Linux quillmark-cli (whole process): median %.2f s; ratio %.2f" %
                  (linux, download / linux))


if __name__ == "__main__":
    main()
