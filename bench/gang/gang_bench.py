#!/usr/bin/env python3
"""Several boards in one `quillmark-cli flash` beside one board alone: the
wall time of the whole command, from its start to its exit, and its peak
memory, each run against fresh simulated boards.

    gang_bench.py CLI BOARD [--runs N]

  TCP on 127.0.0.1: 32 boards, 900,000 bytes each at the K60's base 0x4000,
  goals: at most 1.5 times one board's time, and at most 64 MiB of peak
  memory for the whole command.
  Paced pseudo-terminals (115200 8N1): 8 boards, 64 KiB each, goal: within
  5 % of one board, since each board has a wire of its own.

Over TCP one board process serves all the boards of a run (`--boards N`),
the one-board baseline included (`--boards 1`), so that both sides meet the
same server and the simulator's own cost, which real boards, each a machine
of its own, do not put on the command's machine, stays as small as one
event loop makes it. Each paced pseudo-terminal has a board process of its
own.

Beside the times it prints the processor time (user and system) the
command and the boards took in the timed runs, for information: the
command's from the kernel's count of its waited-for children, the boards'
from /proc/PID/stat of their processes just before they are stopped (their
start-up included; over TCP that is the one process of the set).

Peak memory is each process's high-water mark (VmHWM in /proc/PID/status),
read every 20 ms from the command and every process below it while they
live, in runs apart from the timed ones. A command that runs each board in
a child process of its own counts as its own process plus all its children,
added up: the peaks need not come at once, so the sum bounds the tree's
peak from above. The kernel's ru_maxrss (wait4, RUSAGE_CHILDREN) is no use
here: it is the largest single process, not the tree, and a child's count
takes in the pages of the parent it was forked from until its exec, this
script's own included.
"""
import argparse
import os
import resource
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "cli", "sample"))
import make_sample_hex  # noqa: E402

IMAGE_BASE = 0x4000            # the K60 image base; the device name sits at 0x420 above it
FLASH_SIZE = 0x100000          # the simulated board's flash
SAMPLE_SECONDS = 0.02          # between two readings of the command's memory
COMMAND_SECONDS = 600          # a flash command that has not ended by then has hung


def image_size(wanted):
    """Bytes of an image of about `wanted` bytes: the loader pads to a multiple
    of 8, so the size is rounded up to one; it must fit above the base."""
    size = -(-wanted // 8) * 8
    if IMAGE_BASE + size > FLASH_SIZE:
        raise ValueError("%d bytes at 0x%X do not fit in the board's flash" % (size, IMAGE_BASE))
    return size


def write_image(directory, size):
    path = os.path.join(directory, "image%d.hex" % size)
    raw = make_sample_hex.make_image(size, "CORVANE1", IMAGE_BASE, 1)
    with open(path, "w") as out:
        out.write("\n".join(make_sample_hex.hex_lines(raw, IMAGE_BASE)) + "\n")
    return path


def start_boards(board, link, count):
    """`count` fresh boards: over TCP one process serving them all (--boards),
    on pseudo-terminals one process each, since each paced wire is a board's
    own. Returns the processes and the command's link arguments."""
    if link == "tcp":
        commands = [[board, "--tcp", "127.0.0.1:0", "--boards", str(count)]]
    else:
        commands = [[board, "--serial", "--pace"] for _ in range(count)]
    procs, link_args = [], []
    try:
        for args in commands:
            proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            procs.append(proc)
            for first in first_lines(proc, count if link == "tcp" else 1):
                kind, _, address = first.partition(": ")
                if not address:
                    raise RuntimeError("the board's first line names no link: %r" % first)
                link_args += ["--lan" if kind == "tcp" else "--serial", address]
        return procs, link_args
    except BaseException:
        for proc in procs:
            stop(proc)
        raise


def first_lines(proc, count):
    """The first `count` lines a board process prints, one for each board it
    serves; read from the descriptor, as nothing else comes before its exit."""
    text, deadline = b"", time.monotonic() + 10
    while text.count(b"\n") < count:
        ready, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(proc.stdout.fileno(), 65536) if ready else b""
        if not chunk:
            raise RuntimeError("the board printed %d of its %d first lines" % (text.count(b"\n"), count))
        text += chunk
    return [line.strip() for line in text.decode().split("\n")[:count]]


def stop(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    if proc.stdout:
        proc.stdout.close()


def cpu_seconds(pid):
    """User and system time of a living process, in seconds; 0 once it has ended."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            # The fields after the command name, which may hold spaces, start at its ")".
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def children_of(pid):
    """The pids of a process's children, from each of its threads."""
    pids = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as listing:
                pids.extend(int(child) for child in listing.read().split())
    except OSError:
        pass  # the process or thread has just ended
    return pids


def process_tree(root):
    pids, pending = [], [root]
    while pending:
        pid = pending.pop()
        pids.append(pid)
        pending.extend(children_of(pid))
    return pids


def high_water_kib(pid):
    """VmHWM of a living process in KiB; None once it has ended (a zombie has no memory left to read)."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class TreeMemory:
    """The largest high-water mark seen of the command and of each process below it."""

    def __init__(self, root):
        self.root = root
        self.peaks = {}

    def sample(self):
        for pid in process_tree(self.root):
            kib = high_water_kib(pid)
            if kib is not None and kib > self.peaks.get(pid, 0):
                self.peaks[pid] = kib

    def own_mib(self):
        return self.peaks.get(self.root, 0) / 1024

    def children_mib(self):
        return sum(kib for pid, kib in self.peaks.items() if pid != self.root) / 1024

    def children(self):
        return len(self.peaks) - (self.root in self.peaks)


def end_command(proc):
    """Ends a command cut short and whatever runs below it; their pids are read
    while the command still lives, so that none is taken for another."""
    if proc.returncode is not None:
        return
    for pid in reversed(process_tree(proc.pid)[1:]):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    proc.kill()
    proc.wait()


def run_command(args, watch_memory):
    """Runs one flash command to its end, reading its memory when asked.
    Returns seconds to its exit, seconds to the last "COMPLETE UPDATE."
    (before the worker's fixed end of run), the memory (None when not
    watched), the exit status, stdout and stderr, and the command's
    processor seconds. The boards, children of this script too, are only
    waited for after it: the count of waited-for children grows by the
    command's time alone."""
    cpu_before = children_cpu_seconds()
    started = time.monotonic()
    deadline = started + COMMAND_SECONDS
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    memory = TreeMemory(proc.pid) if watch_memory else None
    try:
        texts = {proc.stdout.fileno(): bytearray(), proc.stderr.fileno(): bytearray()}
        open_fds = list(texts)
        complete, scanned = 0.0, 0
        while open_fds:
            now = time.monotonic()
            if now > deadline:
                raise RuntimeError("the flash command took more than %d s" % COMMAND_SECONDS)
            wake = deadline
            if memory is not None:
                memory.sample()
                wake = min(wake, now + SAMPLE_SECONDS)
            ready, _, _ = select.select(open_fds, [], [], max(0.0, wake - time.monotonic()))
            for fd in ready:
                data = os.read(fd, 65536)
                if not data:
                    open_fds.remove(fd)
                texts[fd] += data
            out = texts[proc.stdout.fileno()]
            end = out.rfind(b"\n")
            if end >= scanned:
                for line in out[scanned:end].split(b"\n"):
                    if b'"text":"COMPLETE UPDATE."' in line and b'"event":"message"' in line:
                        complete = time.monotonic() - started
                scanned = end + 1
        # Both pipes have ended: the command is ending.
        proc.wait(timeout=max(1.0, deadline - time.monotonic()))
        seconds = time.monotonic() - started
        return (seconds, complete, memory, proc.returncode,
                texts[proc.stdout.fileno()].decode(errors="replace"), texts[proc.stderr.fileno()].decode(errors="replace"),
                children_cpu_seconds() - cpu_before)
    finally:
        end_command(proc)
        proc.stdout.close()
        proc.stderr.close()


def flash_run(cli, board, link, count, image, watch_memory):
    """One flash command over `count` fresh boards: (seconds to its exit,
    seconds to the last COMPLETE UPDATE., its memory or None, (processor
    seconds of the command, of all boards))."""
    boards = []
    try:
        boards, link_args = start_boards(board, link, count)
        args = [cli, "flash", image, "--json"] + link_args
        seconds, complete, memory, returncode, out, err, command_cpu = run_command(args, watch_memory)
        if returncode != 0:
            raise RuntimeError("flash ended with %d:\n%s%s" % (returncode, out, err))
        if memory is not None and memory.root not in memory.peaks:
            raise RuntimeError("the flash command ended before its memory could be read")
        boards_cpu = sum(cpu_seconds(proc.pid) for proc in boards)
        return seconds, complete, memory, (command_cpu, boards_cpu)
    finally:
        for proc in boards:
            stop(proc)


def verdict(met):
    return "PASS" if met else "FAIL"


def time_scenario(cli, board, link, count, image, size, runs, goal):
    """Wall time of `count` boards beside one; nothing reads /proc meanwhile."""
    one = [flash_run(cli, board, link, 1, image, False) for _ in range(runs)]
    many = [flash_run(cli, board, link, count, image, False) for _ in range(runs)]
    one_median, many_median = statistics.median(r[0] for r in one), statistics.median(r[0] for r in many)
    ratio = many_median / one_median
    print("%s, %d bytes a board: 1 board %.3f s, %d boards %.3f s (medians of %d runs; all: %s / %s)"
          % (link, size, one_median, count, many_median, runs, " ".join("%.3f" % r[0] for r in one),
             " ".join("%.3f" % r[0] for r in many)))
    print("  goal: %d boards take at most %.2f times one board's time: %.3f %s"
          % (count, goal, ratio, verdict(ratio <= goal)))
    one_complete, many_complete = statistics.median(r[1] for r in one), statistics.median(r[1] for r in many)
    print("  to the last COMPLETE UPDATE.: 1 board %.3f s, %d boards %.3f s, ratio %.3f (for information)"
          % (one_complete, count, many_complete, many_complete / one_complete))
    for label, results in (("1 board", one), ("%d boards" % count, many)):
        print("  processor time, %s: the command %.2f s, the boards %.2f s (medians, user and system; "
              "for information)" % (label, statistics.median(r[3][0] for r in results),
                                    statistics.median(r[3][1] for r in results)))
    return ratio <= goal


def memory_scenario(cli, board, link, count, image, size, runs, goal_mib):
    """Peak memory of the command over `count` boards, in runs of their own
    so that the reading does not slow the timed ones; the largest run counts,
    since a peak is what must fit."""
    alone = max(flash_run(cli, board, link, 1, image, True)[2].own_mib() for _ in range(runs))
    many = [flash_run(cli, board, link, count, image, True)[2] for _ in range(runs)]
    worst = max(many, key=lambda memory: memory.own_mib() + memory.children_mib())
    whole = worst.own_mib() + worst.children_mib()
    print("%s, %d bytes a board, %d boards: peak memory of the command (largest of %d runs, high-water marks "
          "read every %d ms)" % (link, size, count, runs, SAMPLE_SECONDS * 1000))
    print("  the command's own process: %.1f MiB (one board alone: %.1f MiB)" % (worst.own_mib(), alone))
    print("  its %d child processes, added up: %.1f MiB"
          % (worst.children(), worst.children_mib()))
    print("  goal: the whole command, its own process and its children, at most %d MiB: %.1f MiB %s"
          % (goal_mib, whole, verdict(whole <= goal_mib)))
    return whole <= goal_mib


def raise_open_file_limit(wanted):
    """Raises this process's soft limit, which the boards and the command
    inherit, as far as the hard limit allows."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < wanted:
        target = wanted if hard == resource.RLIM_INFINITY else min(wanted, hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (target, hard))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("board")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    # A SIGTERM ends the benchmark as Ctrl-C does: through the finally blocks
    # that kill the boards and the command.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    tcp_boards, serial_boards = 32, 8
    # The limit counts per process: the command holds two pipes per board
    # while it runs one child each, a socket per board once it runs them
    # itself; this script a pipe per board process.
    raise_open_file_limit(4096)
    print("load average: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    with tempfile.TemporaryDirectory() as directory:
        tcp_size, serial_size = image_size(900000), 65536
        tcp_image, serial_image = write_image(directory, tcp_size), write_image(directory, serial_size)
        met = time_scenario(options.cli, options.board, "tcp", tcp_boards, tcp_image, tcp_size, options.runs, 1.5)
        met &= memory_scenario(options.cli, options.board, "tcp", tcp_boards, tcp_image, tcp_size, options.runs, 64)
        met &= time_scenario(options.cli, options.board, "serial", serial_boards, serial_image, serial_size,
                             options.runs, 1.05)
    print("all goals: %s" % verdict(met))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
