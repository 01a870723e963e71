#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all; prints "NAME ratio X.XX" per pair against
# a baseline and "NAME scaling X.XX" per pair of ours against ours doing less, and
# the machine's load average before the run and beside the ratios (thread-heavy pairs move
# with the load).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source "$ROOT/scripts/env.sh"
kyt_install_deps
BUILD="$ROOT/build/bench"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKYT_BUILD_TESTS=OFF -DKYT_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" --target kyt_bench -j "$(kyt_jobs)"
echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
"$BUILD/bench/kyt_bench" "$@"
