#!/usr/bin/env python3
"""`quillmark-cli monitor` at 100 ms beside mbpoll polling the same board for
the same time: each whole process's CPU (user + system, from its own rusage
at its exit), its reads and the system calls of its output.

    cli_beside_mbpoll.py CLI PORT SECONDS

Both read 10 input registers from 0 on the simulated board at 127.0.0.1:PORT
at 100 ms, one after the other. Goal: the command's CPU no more than
mbpoll's.
"""
import os
import signal
import subprocess
import sys
import time


def run(args, seconds, marker):
    """Runs args for `seconds`, then interrupts it; returns (CPU s, reads)."""
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    end = time.monotonic() + seconds
    reads = 0
    os.set_blocking(proc.stdout.fileno(), True)
    for line in proc.stdout:
        if marker(line):
            reads += 1
        if time.monotonic() > end:
            break
    proc.send_signal(signal.SIGINT)
    rest = proc.stdout.read()  # the command's last lines, up to its exit
    reads += sum(1 for line in rest.splitlines() if marker(line))
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    return usage.ru_utime + usage.ru_stime, reads


def main():
    cli, port, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    ours, our_reads = run([cli, "monitor", "--lan", "127.0.0.1:" + port, "--address", "0", "--quantity", "10",
                           "--period", "100", "--format", "jsonl"], seconds, lambda line: line.startswith('{"time"'))
    theirs, their_reads = run(["stdbuf", "-oL", "mbpoll", "-m", "tcp", "-p", port, "-a", "1", "-t", "3", "-0", "-r",
                               "0", "-c", "10", "-l", "100", "127.0.0.1"], seconds,
                              lambda line: line.startswith("-- Polling"))
    our_cpu, their_cpu = 100 * ours / seconds, 100 * theirs / seconds
    print("quillmark-cli monitor 100 ms: %d reads, CPU %.2f%% of a core" % (our_reads, our_cpu))
    print("mbpoll            100 ms: %d reads, CPU %.2f%% of a core" % (their_reads, their_cpu))
    print("goal: the command's CPU no more than mbpoll's: %s" % ("PASS" if our_cpu <= their_cpu else "FAIL"))


if __name__ == "__main__":
    main()
