#!/bin/sh
# Loading a 1 MiB image: our loader in process and as a whole process, beside
# objcopy and srec_cat converting the same Intel HEX file, with peak memory.
# Usage: bench/firmware/compare_loaders.sh [runs]   (BUILD_DIR, default build/default)
# Installs binutils, srecord and time when missing.
set -eu
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build/default}
RUNS=${1:-30}

need_package() { # command package
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "Installing $2 for $1"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$2" >/dev/null
}
need_package objcopy binutils
need_package srec_cat srecord
need_package /usr/bin/time time

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target bench_firmware_image bench_firmware_load_process -j2 >/dev/null
LOADER="$BUILD_DIR/bench/firmware/bench_firmware_load_process"
CLI="$BUILD_DIR/cli/quillmark-cli"
[ -x "$CLI" ] || CLI=build/default/cli/quillmark-cli

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$LOADER" --make "$WORK/image.hex" "$WORK/image.bin"
echo "Image: 1 MiB random at 0x4000; HEX file $(wc -c <"$WORK/image.hex") bytes"

echo
echo "== In process (CRC included)"
"$BUILD_DIR/bench/firmware/bench_firmware_image" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '^BM_.*_median'

# "wall cpu" milliseconds per run of a whole process (cpu = user + system),
# from the best of three batches of RUNS runs. CPU time is what the ratios use:
# on a shared machine the wall time mostly measures the other load.
per_run_ms() {
  best=""
  for batch in 1 2 3; do
    line=$(/usr/bin/time -f "%e %U %S" sh -c \
      'n=$1; shift; i=0; while [ $i -lt $n ]; do "$@" >/dev/null 2>&1; i=$((i + 1)); done' \
      sh "$RUNS" "$@" 2>&1 >/dev/null | tail -n 1)
    best=$(echo "$line" | awk -v n="$RUNS" -v best="$best" '{
      wall = $1 * 1000 / n; cpu = ($2 + $3) * 1000 / n
      split(best, b, " ")
      if (best == "" || cpu < b[2]) printf "%.2f %.2f", wall, cpu; else print best }')
  done
  echo "$best"
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

echo
echo "== Whole process, $RUNS runs x 3, best batch"
T_OBJCOPY=$(per_run_ms objcopy -I ihex -O binary "$WORK/image.hex" "$WORK/objcopy.bin")
M_OBJCOPY=$(peak_kib objcopy -I ihex -O binary "$WORK/image.hex" "$WORK/objcopy.bin")
T_SREC=$(per_run_ms srec_cat "$WORK/image.hex" -Intel -offset -0x4000 -o "$WORK/srec.bin" -Binary)
M_SREC=$(peak_kib srec_cat "$WORK/image.hex" -Intel -offset -0x4000 -o "$WORK/srec.bin" -Binary)
T_OURS=$(per_run_ms "$LOADER" "$WORK/image.hex")
M_OURS=$(peak_kib "$LOADER" "$WORK/image.hex")
T_BIN=$(per_run_ms "$LOADER" "$WORK/image.bin")
M_BIN=$(peak_kib "$LOADER" "$WORK/image.bin")
T_TRUE=$(per_run_ms /bin/true)

cmp -s "$WORK/objcopy.bin" "$WORK/image.bin" || echo "warning: objcopy's output differs from the image"
cmp -s "$WORK/srec.bin" "$WORK/image.bin" || echo "warning: srec_cat's output differs from the image"

row() { printf '%-40s %8s %8s %9s\n' "$1" "$2" "$3" "$4"; }
row "process" "wall ms" "cpu ms" "peak KiB"
row "/bin/true (process start)" $T_TRUE "-"
row "objcopy -I ihex -O binary" $T_OBJCOPY "$M_OBJCOPY"
row "srec_cat -Intel -o -Binary" $T_SREC "$M_SREC"
row "bench_firmware_load_process FILE.hex" $T_OURS "$M_OURS"
row "bench_firmware_load_process FILE.bin" $T_BIN "$M_BIN"
if [ -x "$CLI" ]; then
  T_CLI=$(per_run_ms "$CLI" inspect "$WORK/image.hex")
  M_CLI=$(peak_kib "$CLI" inspect "$WORK/image.hex")
  row "quillmark-cli inspect FILE.hex" $T_CLI "$M_CLI"
else
  echo "(quillmark-cli not built at $CLI: its inspect is not timed)"
fi

echo
ratios() { # label ours_wall ours_cpu ours_kib
  echo "$T_OBJCOPY $T_SREC $2 $3 $M_OBJCOPY $4" | awk -v label="$1" '{
    fast_wall = ($1 < $3) ? $1 : $3; fast_cpu = ($2 < $4) ? $2 : $4
    printf "%s: objcopy/ours %.1fx, srec_cat/ours %.1fx, faster/ours %.1fx by cpu (%.1fx by wall); goal >= 5\n",
      label, $2 / $6, $4 / $6, fast_cpu / $6, fast_wall / $5
    printf "%s: peak memory ours - objcopy %+.2f MiB; goal <= +1.5\n", label, ($8 - $7) / 1024 }'
}
ratios "load process" $T_OURS "$M_OURS"
[ -n "${T_CLI:-}" ] && ratios "quillmark-cli inspect" $T_CLI "$M_CLI"
exit 0
