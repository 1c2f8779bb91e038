#!/bin/sh
# quillmark.exe's figures under Wine: size, window-up time, a 1 MiB LAN
# download beside the Linux program's.
#   bench/windesk/run_windesk_figures.sh [RUNS]
set -eu
cd "$(dirname "$0")/../.."
cmake --build build/default --target quillmark-cli quillmark-board >/dev/null
cmake --build build/windows --target quillmark windesk_e2e_driver >/dev/null
python3 bench/windesk/windesk_figures.py build/windows build/default --runs "${1:-5}"
