#!/bin/sh
# quillmark.exe's figures under Wine: size, window-up time, a 1 MiB LAN
# download beside the Linux desktop program's, and quillmark-cli's on both.
#   bench/windesk/run_windesk_figures.sh [RUNS]
set -eu
cd "$(dirname "$0")/../.."
cmake --build build/default --target quillmark-cli quillmark-board qt_download_figure >/dev/null
cmake --build build/windows --target quillmark quillmark-cli windesk_e2e_driver >/dev/null
python3 bench/windesk/windesk_figures.py build/windows build/default --runs "${1:-5}"
