#!/bin/sh
# Builds and runs the trace window benchmark: on the X server in DISPLAY when
# there is one, under xvfb-run when it is installed, else on Qt's offscreen
# platform. Extra arguments go to the benchmark (--seconds S).
set -eu
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/default}
cmake --build "$BUILD" --target trace_window_bench >/dev/null
BENCH="$BUILD/bench/trace/trace_window_bench"
if [ -n "${DISPLAY:-}" ]; then
  exec "$BENCH" "$@"
elif command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$BENCH" "$@"
else
  QT_QPA_PLATFORM=offscreen exec "$BENCH" "$@"
fi
