#!/bin/sh
# Several boards in one flash command beside one board alone: 32 boards over
# TCP on loopback (900,000 bytes each; wall time and the command's peak
# memory) and 8 on paced pseudo-terminals (64 KiB each).
#   bench/gang/run_gang_bench.sh [BUILD_DIR] [RUNS]
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build/default}
RUNS=${2:-3}
cmake --build "$BUILD" --target quillmark-cli quillmark-board >/dev/null
python3 bench/gang/gang_bench.py "$BUILD/cli/quillmark-cli" "$BUILD/tools/board/quillmark-board" --runs "$RUNS"
