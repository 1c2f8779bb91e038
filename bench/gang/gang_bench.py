#!/usr/bin/env python3
"""Several boards in one `quillmark-cli flash` beside one board alone: the
wall time of the whole command, from its start to its exit, each run against
fresh simulated boards.

    gang_bench.py CLI BOARD [--runs N]

  TCP on 127.0.0.1: 8 boards, 1,032,192 bytes each (the flash above 0x4000,
  the largest image at the K60's base), goal: at most 1.5 times one board.
  Paced pseudo-terminals (115200 8N1): 4 boards, 64 KiB each, goal: within
  5 % of one board, since each board has a wire of its own.
"""
import argparse
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "cli", "sample"))
import make_sample_hex  # noqa: E402


def start_board(board, link):
    args = [board, "--tcp", "127.0.0.1:0"] if link == "tcp" else [board, "--serial", "--pace"]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ready, _, _ = select.select([proc.stdout], [], [], 10)
    if not ready:
        proc.kill()
        raise RuntimeError("the board printed no first line")
    first = proc.stdout.readline().strip()
    kind, _, address = first.partition(": ")
    return proc, ["--lan" if kind == "tcp" else "--serial", address]


def timed_run(cli, board, link, count, image):
    """Seconds of one flash command over `count` fresh boards: to its exit,
    and to the last board's "COMPLETE UPDATE." (before the worker's fixed
    end of run)."""
    boards = [start_board(board, link) for _ in range(count)]
    try:
        args = [cli, "flash", image, "--json"] + [a for _, link_args in boards for a in link_args]
        started = time.monotonic()
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        complete, lines = 0.0, []
        for line in proc.stdout:
            lines.append(line)
            if '"text":"COMPLETE UPDATE."' in line and '"event":"message"' in line:
                complete = time.monotonic() - started
        err = proc.stderr.read()
        proc.wait(timeout=600)
        seconds = time.monotonic() - started
        if proc.returncode != 0:
            raise RuntimeError("flash ended with %d:\n%s%s" % (proc.returncode, "".join(lines), err))
        return seconds, complete
    finally:
        for proc, _ in boards:
            proc.kill()
            proc.wait()


def scenario(cli, board, link, count, size, runs, goal, directory):
    image = os.path.join(directory, "image%d.hex" % size)
    raw = make_sample_hex.make_image(size, "CORVANE1", 0x4000, 1)
    with open(image, "w") as out:
        out.write("\n".join(make_sample_hex.hex_lines(raw, 0x4000)) + "\n")
    one = [timed_run(cli, board, link, 1, image) for _ in range(runs)]
    many = [timed_run(cli, board, link, count, image) for _ in range(runs)]
    one_median, many_median = statistics.median(s for s, _ in one), statistics.median(s for s, _ in many)
    ratio = many_median / one_median
    print("%s, %d bytes a board: 1 board %.3f s, %d boards %.3f s (medians of %d runs; all: %s / %s)"
          % (link, size, one_median, count, many_median, runs, " ".join("%.3f" % s for s, _ in one),
             " ".join("%.3f" % s for s, _ in many)))
    print("  %d boards / 1 board = %.3f (goal: at most %.2f) %s"
          % (count, ratio, goal, "met" if ratio <= goal else "NOT MET"))
    one_complete, many_complete = statistics.median(c for _, c in one), statistics.median(c for _, c in many)
    print("  to the last COMPLETE UPDATE.: 1 board %.3f s, %d boards %.3f s, ratio %.3f (for information)"
          % (one_complete, count, many_complete, many_complete / one_complete))
    return ratio <= goal


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("board")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    print("load average: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    with tempfile.TemporaryDirectory() as directory:
        met = scenario(options.cli, options.board, "tcp", 8, 0x100000 - 0x4000, options.runs, 1.5, directory)
        met &= scenario(options.cli, options.board, "serial", 4, 65536, options.runs, 1.05, directory)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
