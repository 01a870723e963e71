#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for the given number of seconds
# over its corpus (fuzz/corpus/<target>). New inputs go to build/fuzz/corpus/<target>;
# a crash found becomes a fixed case by copying its input into fuzz/corpus/<target>. Undefined
# behaviour stops the target as a crash does (as in the test build), so that it cannot pass
# with only a line in the output.
set -euo pipefail
SECONDS_EACH=${1:-60}
# Inputs may grow to what a peer or server could send in one piece; the targets read them all.
MAX_LEN=${KYT_FUZZ_MAX_LEN:-16777216}
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source "$ROOT/scripts/env.sh"
kyt_install_deps clang libclang-rt-14-dev
BUILD="$ROOT/build/fuzz"
cmake -S "$ROOT" -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DKYT_BUILD_TESTS=OFF -DKYT_BUILD_FUZZ=ON >/dev/null
targets=$(cd "$ROOT/fuzz" && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
if [ -z "$targets" ]; then echo "no fuzz targets"; exit 0; fi
cmake --build "$BUILD" --target $targets -j "$(kyt_jobs)"
status=0
for t in $targets; do
  mkdir -p "$ROOT/fuzz/corpus/$t" "$BUILD/corpus/$t"
  echo "== $t ($SECONDS_EACH s)"
  # The large hostile inputs of the target (fuzz/hostile/<target>, made by
  # make_hostile_inputs.py) run once each, given the time one of megabytes takes in this
  # instrumented build; fuzz/time_hostile.sh times them against inputs a tenth their size.
  if [ -d "$ROOT/fuzz/hostile/$t" ]; then
    echo "== $t: hostile inputs"
    if ! "$BUILD/fuzz/$t" -detect_leaks=0 -timeout=120 -rss_limit_mb=2048 \
         -artifact_prefix="$BUILD/fuzz/$t-" "$ROOT/fuzz/hostile/$t"/*; then
      echo "!! $t failed on a hostile input; the input is in $BUILD/fuzz/$t-*"
      status=1
    fi
  fi
  dict=()
  [ -f "$ROOT/fuzz/$t.dict" ] && dict=(-dict="$ROOT/fuzz/$t.dict")
  if ! "$BUILD/fuzz/$t" "${dict[@]}" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len="$MAX_LEN" \
       -artifact_prefix="$BUILD/fuzz/$t-" "$BUILD/corpus/$t" "$ROOT/fuzz/corpus/$t"; then
    echo "!! $t found a failure; the input is in $BUILD/fuzz/$t-*"
    status=1
  fi
done
exit $status
