#!/usr/bin/env bash
# Measures what a cold build costs in CPU time, which, unlike wall time, does not depend on
# what else the machine runs: configures BUILD_DIR afresh like test.sh (no compiler cache),
# builds it with KYT_JOBS jobs (3 by default) and sums the CPU seconds of every compile and
# link, by kind and by target. A two-core cold build takes about the sum over two, plus the
# test run.
#   scripts/measure-build.sh BUILD_DIR [more cmake options...]
#   scripts/measure-build.sh --report BUILD_DIR      (the sums of a build measured before)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
report_only=0
if [ "${1:-}" = "--report" ]; then report_only=1; shift; fi
BUILD=$(realpath -m "$1"); shift
if [ $report_only -eq 0 ]; then
  rm -rf "$BUILD"
  export CCACHE_DISABLE=1
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1" -DCMAKE_C_FLAGS_DEBUG="-O1" \
    -DKYT_SANITIZE=ON -DKYT_BUILD_TESTS=ON \
    "-DCMAKE_C_COMPILER_LAUNCHER=$ROOT/scripts/time-edge.py;compile" \
    "-DCMAKE_CXX_COMPILER_LAUNCHER=$ROOT/scripts/time-edge.py;compile" \
    "-DCMAKE_CXX_LINKER_LAUNCHER=$ROOT/scripts/time-edge.py;link" "$@" >"$BUILD.configure.log"
  KYT_TIME_LOG="$BUILD/kyt-times.tsv" /usr/bin/time -f "%U %S %e" -o "$BUILD/kyt-total.txt" \
    cmake --build "$BUILD" -j "${KYT_JOBS:-3}" >"$BUILD/kyt-build.log"
fi
python3 - "$BUILD" <<'PY'
import collections, re, sys
build = sys.argv[1]
kinds = collections.defaultdict(lambda: [0.0, 0])
targets = collections.defaultdict(float)
for line in open(f"{build}/kyt-times.tsv"):
    what, cpu, wall, out = line.rstrip("\n").split("\t")
    cpu = float(cpu)
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
    target = m.group(1) if m else out.rsplit("/", 1)[-1]
    test = out.startswith("tests/") or target.startswith(("tests_", "kyt_test"))
    if what == "link":
        kind = "link test programs" if test else "link other programs"
    elif "cmake_pch" in out:
        kind = "precompiled headers"
    elif test:
        kind = "compile tests"
    elif out.startswith(("tools/", "bench/", "fuzz/")):
        kind = "compile tools"
    else:
        kind = "compile libraries"
    kinds[kind][0] += cpu
    kinds[kind][1] += 1
    targets[(what, target)] += cpu
total = sum(c for c, _ in kinds.values())
for kind in sorted(kinds):
    cpu, n = kinds[kind]
    print(f"{kind:24} {cpu:8.0f} s CPU in {n:4} edges")
print(f"{'compiles and links':24} {total:8.0f} s CPU; over 2 cores {total / 2 / 60:.1f} min")
user, system, wall = open(f"{build}/kyt-total.txt").read().split()
print(f"{'whole build':24} {float(user) + float(system):8.0f} s CPU (moc, rcc, archives included), {float(wall):.0f} s wall")
print("\nby target (CPU s):")
for (what, target), cpu in sorted(targets.items(), key=lambda kv: -kv[1]):
    print(f"  {what:8} {target:40} {cpu:7.0f}")
PY
