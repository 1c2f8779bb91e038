#!/bin/sh
# Download speed into the simulated board: 1 MiB over TCP on loopback and
# 64 KiB over a pseudo-terminal at the board's 115200-baud pace.
#   bench/firmware_exchange/run_download_bench.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build/default}
cmake --build "$BUILD" --target bench_firmware_download quillmark-board >/dev/null
"$BUILD/bench/firmware_exchange/bench_firmware_download"
