"""Times one 64 KiB flash by quillmark-cli.exe under Wine beside the Linux
quillmark-cli, into the same simulated board: over TCP loopback and over the
board's pseudo-terminal (a COM port for Wine). Prints the median of each and
the ratio; a warm Wine server is kept for the whole run, as the tests do.

    python3 bench/windows/windows_flash_bench.py LINUX_CLI WINDOWS_EXE BOARD [--runs N]
"""
import argparse
import os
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


def start_board(board, link):
    proc = subprocess.Popen([board] + (["--serial"] if link == "serial" else ["--tcp", "127.0.0.1:0"]),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    first = proc.stdout.readline().strip()
    return proc, first.split(": ", 1)[1]


def timed(args):
    start = time.monotonic()
    result = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True)
    elapsed = time.monotonic() - start
    if result.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (args, result.returncode, result.stderr.decode(errors="replace")))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("linux_cli")
    parser.add_argument("windows_exe")
    parser.add_argument("board")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qm-winbench-")
    prefix = os.environ.setdefault("QM_WINEPREFIX", os.path.join(os.path.abspath(os.path.dirname(args.windows_exe)),
                                                                "..", "wineprefix"))
    hex_path = os.path.join(work, "image.hex")
    raw = make_sample_hex.make_image(65536, "CORVANE1", 0x4000, 1)
    with open(hex_path, "w") as out:
        out.write("\n".join(make_sample_hex.hex_lines(raw, 0x4000)) + "\n")
    subprocess.run([SERVER_CTL, "start", prefix], check=True)
    try:
        for link in ("tcp", "serial"):
            board, where = start_board(args.board, link)
            com = os.path.join(prefix, "dosdevices", "com7")
            try:
                if link == "serial":
                    if os.path.lexists(com):
                        os.unlink(com)
                    os.symlink(where, com)
                linux = [args.linux_cli, "flash", hex_path, "--yes"] + (
                    ["--lan", where] if link == "tcp" else ["--serial", where])
                windows = [WINE_RUN, args.windows_exe, "flash", os.path.relpath(hex_path), "--yes"] + (
                    ["--lan", where] if link == "tcp" else ["--serial", "COM7"])
                timed(linux), timed(windows)  # warm-up
                pairs = [(timed(linux), timed(windows)) for _ in range(args.runs)]
            finally:
                board.terminate()
                board.wait()
                if os.path.lexists(com):
                    os.unlink(com)
            lin = statistics.median(p[0] for p in pairs)
            win = statistics.median(p[1] for p in pairs)
            ratio = statistics.median(p[1] / p[0] for p in pairs)
            print("%-6s 64 KiB flash: Linux %.3f s, Windows under Wine %.3f s (medians of %d), ratio %.3f" %
                  (link, lin, win, args.runs, ratio))
    finally:
        subprocess.run([SERVER_CTL, "stop", prefix])


if __name__ == "__main__":
    main()
