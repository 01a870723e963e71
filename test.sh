#!/usr/bin/env bash
# Installs what is missing, checks that no folder includes a layer above it and that no catch block drops an exception
# without a word, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
source "$ROOT/scripts/env.sh"
# Run as root (CI), the browser engine of the tests starts only with its sandbox off.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
kyt_install_deps
"$ROOT/scripts/check-layers.sh"
python3 "$ROOT/scripts/check-catches-comments.py" "$ROOT"
BUILD="$ROOT/build/test"
kyt_check_space "$BUILD"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1" -DCMAKE_C_FLAGS_DEBUG="-O1" \
  -DKYT_SANITIZE=ON -DKYT_BUILD_TESTS=ON
cmake --build "$BUILD" -j "$(kyt_jobs)"
cd "$BUILD"
ctest --output-on-failure -j "$(kyt_test_jobs)" --timeout 600 "$@"
