#!/bin/sh
# The register monitor's period and rate against the simulated board over TCP,
# beside Debian's mbpoll polling the same board at 100 ms where it is installed.
#   [BUILD=build/DIR] bench/monitor/run_monitor_bench.sh [SECONDS]
set -eu
cd "$(dirname "$0")/../.."
SECONDS_RUN=${1:-20}
BUILD=${BUILD:-build/default}
cmake --build "$BUILD" --target monitor_period quillmark-board >/dev/null
BOARD=$BUILD/tools/board/quillmark-board
"$BUILD/bench/monitor/monitor_period" "$BOARD" "$SECONDS_RUN" 100
"$BUILD/bench/monitor/monitor_period" "$BOARD" "$SECONDS_RUN" 0

if ! command -v mbpoll >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -q mbpoll >/dev/null 2>&1 || true; fi
fi
if command -v mbpoll >/dev/null 2>&1; then
  # The board picks its own port and names it on its first line once it
  # listens; the bound only covers a board that never starts.
  FIRST=$(mktemp)
  "$BOARD" --tcp 127.0.0.1:0 >"$FIRST" &
  BOARD_PID=$!
  PORT=
  TRIES=0
  while [ -z "$PORT" ]; do
    PORT=$(sed -n 's/^tcp: .*:\([0-9][0-9]*\)$/\1/p' "$FIRST")
    TRIES=$((TRIES + 1))
    if [ -z "$PORT" ] && [ "$TRIES" -gt 1000 ]; then
      echo "the board did not start" >&2
      kill "$BOARD_PID" 2>/dev/null || true
      exit 1
    fi
    [ -n "$PORT" ] || sleep 0.01
  done
  # mbpoll counts registers from 1 unless told -0; it prints one block per poll.
  /usr/bin/python3 - "$PORT" "$SECONDS_RUN" <<'PY'
import os, resource, subprocess, sys, time
port, seconds = sys.argv[1], float(sys.argv[2])
proc = subprocess.Popen(["stdbuf", "-oL", "mbpoll", "-m", "tcp", "-p", port, "-a", "1", "-t", "3", "-0", "-r", "0", "-c", "10",
                         "-l", "100", "127.0.0.1"], stdout=subprocess.PIPE, text=True)
stamps, end = [], time.monotonic() + seconds
for line in proc.stdout:
    if line.startswith("-- Polling"):
        stamps.append(time.monotonic())
    if time.monotonic() > end:
        break
proc.terminate(); proc.wait()
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
iv = sorted((b - a) * 1000 for a, b in zip(stamps, stamps[1:]))
if iv:
    print("mbpoll period 100 ms: reads %d, interval median %.3f ms, mean %.3f ms, p99 %.3f ms, max %.3f ms, CPU %.2f%% of a core"
          % (len(stamps), iv[len(iv)//2], sum(iv)/len(iv), iv[int(0.99*(len(iv)-1))], iv[-1],
             100 * (usage.ru_utime + usage.ru_stime) / seconds))
PY
  # The command line's whole process beside mbpoll's, on the same board.
  cmake --build "$BUILD" --target quillmark-cli >/dev/null
  /usr/bin/python3 bench/monitor/cli_beside_mbpoll.py "$BUILD/cli/quillmark-cli" "$PORT" "$SECONDS_RUN"
  kill "$BOARD_PID" 2>/dev/null || true
  wait "$BOARD_PID" 2>/dev/null || true
  rm -f "$FIRST"
else
  echo "mbpoll is not installed; only our figures are shown"
fi
