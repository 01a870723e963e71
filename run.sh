#!/usr/bin/env bash
# Installs what is missing, builds the client and the local test server, starts the test
# server with its demo users and then the client on a data folder of its own
# (build/run-data), where it writes its log and settings.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
source "$ROOT/scripts/env.sh"
kyt_install_deps
BUILD="$ROOT/build/run"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYT_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(kyt_jobs)" --target KYT-Center kyt-testserver kyt-cli
DATA="${KYT_DATA:-$ROOT/build/run-data}"
PORT="${KYT_PORT:-5577}"
mkdir -p "$DATA"

# The demo server: users 1001-1003 with the passwords demo1001-demo1003; what it stores
# survives restarts in the data folder.
"$BUILD/tools/testserver/kyt-testserver" --demo --port "$PORT" --state "$DATA/testserver.state" </dev/null &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true' EXIT

# The client's server list points at the demo server.
if [ ! -f "$DATA/kyt-center.ini" ]; then
  printf '[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%s\r\nServer_1_Actual=1\r\n' "$PORT" > "$DATA/kyt-center.ini"
fi

# A saved account of demo user 1001, so that the client signs in at start (the sign-in window
# is not part of the client yet). Its password is kept as a key bound to this machine.
if ! grep -q '^ULastID=' "$DATA/kyt-center.ini"; then
  "$BUILD/tools/kyt-cli/kyt-cli" --save-account "$DATA/kyt-center.ini" --user 1001 --password demo1001
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running headless (QT_QPA_PLATFORM=offscreen)."
  export QT_QPA_PLATFORM=offscreen
fi
echo "Demo server: 127.0.0.1:$PORT (try: $BUILD/tools/kyt-cli/kyt-cli --host 127.0.0.1 --port $PORT --user 1001 --password demo1001 --send 1002:Привет)"
echo "Data folder: $DATA (log: $DATA/KYT-Center.log)"
"$BUILD/KYT-Center" "-DBPATH=$DATA" "$@"
