#!/bin/sh
# quillmark-cli.exe under Wine beside the Linux quillmark-cli: one 64 KiB flash
# over TCP and over a pseudo-terminal (a COM port for Wine), into the Linux
# simulated board.
#   bench/windows/run_windows_flash_bench.sh [RUNS]
set -eu
cd "$(dirname "$0")/../.."
cmake --build build/default --target quillmark-cli quillmark-board >/dev/null
cmake --build build/windows --target quillmark-cli >/dev/null
QM_WINEPREFIX=${QM_WINEPREFIX:-$PWD/build/windows/wineprefix} \
  python3 bench/windows/windows_flash_bench.py build/default/cli/quillmark-cli build/windows/cli/quillmark-cli.exe \
  build/default/tools/board/quillmark-board --runs "${1:-5}"
