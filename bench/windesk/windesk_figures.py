"""Figures of quillmark.exe, the Windows desktop program, under Wine: its
size (as built and stripped), the time from its start to its first dialog
(the device selection) being up with a warm Wine server, and a 1 MiB LAN download's time from START to
"COMPLETE UPDATE." into the Linux simulated board, beside the same download
by the Linux desktop program (bench/windesk/qt_download_figure: the same
windows on the same virtual display, the same click to the same box) and,
for the platform layer alone, by quillmark-cli on Linux and under Wine (from
its first progress line to "COMPLETE UPDATE."). Medians of --runs runs after
one warm-up; the download is driven by windesk_e2e_driver.exe through window
messages, as the end-to-end tests drive it.

    python3 bench/windesk/windesk_figures.py BUILD_WINDOWS BUILD_DEFAULT [--runs N]
"""
import argparse
import os
import re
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


def qt_desktop_run(qt_figure, board, image, display):
    """The Linux desktop program's download time in seconds: START to the box."""
    proc, link = start_board(board)
    try:
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        result = subprocess.run([qt_figure, link.rsplit(":", 1)[1], image], stdin=subprocess.DEVNULL,
                                capture_output=True, env=env, timeout=600)
    finally:
        stop_board(proc)
    found = FIGURE_RE.search(result.stdout.decode(errors="replace"))
    if result.returncode != 0 or not found:
        raise SystemExit("the Linux desktop run failed: " + result.stderr.decode(errors="replace"))
    return int(found.group(2)) / 1000.0


def cli_download_phase(command, board, image, env=None):
    """Seconds from a flash command's first progress line to "COMPLETE UPDATE."."""
    proc, link = start_board(board)
    first = done = None
    try:
        run = subprocess.Popen(command + ["flash", image, "--yes", "--lan", link], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        while True:
            chunk = run.stdout.read1(65536)
            if not chunk:
                break
            now = time.monotonic()
            if first is None and b"downloading" in chunk:
                first = now
            if b"COMPLETE UPDATE." in chunk:
                done = now
        run.wait(timeout=600)
    finally:
        stop_board(proc)
    if run.returncode != 0 or first is None or done is None:
        raise SystemExit("%s failed (%s)" % (command[-1], run.returncode))
    return done - first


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
    cli_exe = os.path.abspath(os.path.join(args.build_windows, "cli", "quillmark-cli.exe"))
    qt_figure = os.path.abspath(os.path.join(args.build_default, "bench", "windesk", "qt_download_figure"))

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
            with open(prefix + ".display") as shown:
                display = shown.read().strip()
            qt_desktop_run(qt_figure, board, image, display)  # warm-up
            qt_runs = [qt_desktop_run(qt_figure, board, image, display) for _ in range(args.runs)]
            wine_env = dict(os.environ, QM_WINEPREFIX=prefix)
            cli_exe_runs = [cli_download_phase([WINE_RUN, cli_exe], board, image, wine_env) for _ in range(args.runs)]
            cli_runs = [cli_download_phase([cli], board, image) for _ in range(args.runs)]
        finally:
            subprocess.run([SERVER_CTL, "stop", prefix], stdout=subprocess.DEVNULL)
            subprocess.run([DISPLAY_CTL, "stop", prefix], stdout=subprocess.DEVNULL)
        window = statistics.median(r[0] for r in runs)
        download = statistics.median(r[1] for r in runs)
        qt_download = statistics.median(qt_runs)
        print("start to the device selection dialog, Wine warm: median %.3f s of %d (goal <= 1 s)" %
              (window, len(runs)))
        print("1 MiB (less the 16 KiB base) LAN download, START to \"COMPLETE UPDATE.\": quillmark.exe under Wine "
              "%.3f s, Linux desktop program %.3f s; ratio %.1f (goal <= 1.3)" %
              (download, qt_download, download / qt_download))
        print("the same download's block phase by quillmark-cli: quillmark-cli.exe under Wine %.3f s, "
              "Linux %.3f s; ratio %.1f" % (statistics.median(cli_exe_runs), statistics.median(cli_runs),
                                            statistics.median(cli_exe_runs) / statistics.median(cli_runs)))


if __name__ == "__main__":
    main()
