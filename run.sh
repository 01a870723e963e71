#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it on a data folder of its own
# (build/run-data), so that it can write its log and settings there.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
source "$ROOT/scripts/env.sh"
kyt_install_deps
BUILD="$ROOT/build/run"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYT_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(kyt_jobs)" --target KYT-Center
DATA="${KYT_DATA:-$ROOT/build/run-data}"
mkdir -p "$DATA"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running headless (QT_QPA_PLATFORM=offscreen)."
  export QT_QPA_PLATFORM=offscreen
fi
echo "Data folder: $DATA (log: $DATA/KYT-Center.log)"
exec "$BUILD/KYT-Center" "-DBPATH=$DATA" "$@"
