#!/usr/bin/env bash
# Installs what is missing, builds the client and the local test server, starts the test
# server with its demo users and data and then the client on a data folder of its own
# (build/run-data), where it writes its log and settings. The client's web services (web
# interface, mobile site, updates) and its phone's registrar are the demo server's. While it
# runs, a second terminal reaches the server's console:
#   build/run/tools/testserver/kyt-testserver --console-to build/run-data/console.sock sessions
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

SIGNIN_PORT="${KYT_SIGNIN_PORT:-$((PORT + 1))}"
SIP_PORT="${KYT_SIP_PORT:-$((PORT + 2))}"

# One run per data folder and port: a second one would take the running server's
# certificate away and fail to listen.
PIDFILE="$DATA/run.pid"
if [ -f "$PIDFILE" ] && kill -0 "$(cat "$PIDFILE" 2>/dev/null)" 2>/dev/null; then
  echo "The client and its demo server already run on $DATA (process $(cat "$PIDFILE")): use that one," >&2
  echo "stop it first, or start another with KYT_DATA=<folder> KYT_PORT=<port> ./run.sh" >&2
  exit 1
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null || (exec 3<>"/dev/tcp/127.0.0.1/$SIGNIN_PORT") 2>/dev/null; then
  echo "Port $PORT or $SIGNIN_PORT is taken (another run?): stop it, or choose another with KYT_PORT=<port> ./run.sh" >&2
  exit 1
fi
echo $$ > "$PIDFILE"

# The demo server: users 1001-1003 with the passwords demo1001-demo1003; what it stores
# survives restarts in the data folder. Its web services answer over HTTPS on SIGNIN_PORT
# with a certificate of its own, its WebDAV share (demo-files in the data folder) with
# another; this client run trusts both (KYT_CA_FILE), and the key its update is signed with
# (KYT_UPDATE_KEY_FILE). Its SIP registrar listens on SIP_PORT (UDP). It runs in a session of
# its own: Ctrl+C ends the client, and the server after it.
rm -f "$DATA/signin-cert.pem" "$DATA/update-key.pem"
PIDS=()
# The last started goes first (baresip unregisters while the server still answers); one that
# has not ended after 3 s is killed.
alive() { [ -n "$(ps -o stat= -p "$1" 2>/dev/null | grep -v Z)" ]; }
stop_all() {
  local i p
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    p=${PIDS[i]}
    kill "$p" 2>/dev/null || continue
    for _ in $(seq 1 30); do alive "$p" || break; sleep 0.1; done
    if alive "$p"; then kill -KILL "$p" 2>/dev/null || true; fi
  done
  rm -f "$PIDFILE"
}
trap stop_all EXIT
setsid "$BUILD/tools/testserver/kyt-testserver" --demo --port "$PORT" --state "$DATA/testserver.state" \
  --signin-port "$SIGNIN_PORT" --signin-cert "$DATA/signin-cert.pem" --update-key "$DATA/update-key.pem" \
  --demo-files "$DATA/demo-files" --console-socket "$DATA/console.sock" \
  --sip "$SIP_PORT" --sip-user 1002:demo1002 --sip-user 1003:demo1003 </dev/null &
SERVER=$!
PIDS+=("$SERVER")

# Sets KEY=VALUE in SECTION of an ini file (CRLF lines, as the client writes them).
ini_set() {
  local file="$1" section="$2" key="$3" value="$4"
  awk -v s="[$section]" -v k="$key" -v v="$value" 'BEGIN { RS = "\r?\n"; ORS = "\r\n" }
    $0 == s { print; if (!done) print k "=" v; done = 1; in_s = 1; next }
    /^\[/ { in_s = 0 }
    in_s && index($0, k "=") == 1 { next }
    { print }
    END { if (!done) { print s; print k "=" v } }' "$file" > "$file.new" && mv "$file.new" "$file"
}

# The client's server list points at the demo server.
if [ ! -f "$DATA/kyt-center.ini" ]; then
  printf '[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%s\r\nServer_1_Actual=1\r\n' "$PORT" > "$DATA/kyt-center.ini"
fi

# The sign-in window, the web interface, the mobile site and the updates are the demo
# server's web services; the phone registers at its SIP registrar.
for key in SignInHost web_host mobile_host update_host; do
  ini_set "$DATA/kyt-center.ini" Connecting "$key" "127.0.0.1:$SIGNIN_PORT"
done
ini_set "$DATA/kyt-center.ini" Connecting sip_host "127.0.0.1:$SIP_PORT"
for _ in $(seq 1 100); do [ -s "$DATA/signin-cert.pem" ] && break; kill -0 $SERVER 2>/dev/null || break; sleep 0.1; done
if ! kill -0 $SERVER 2>/dev/null; then
  echo "The demo server did not start (see above)." >&2
  exit 1
fi
export KYT_CA_FILE="$DATA/signin-cert.pem"
export KYT_UPDATE_KEY_FILE="$DATA/update-key.pem"
# The embedded browser's engine trusts the demo service's certificate (made at its start) by
# its key, and nothing else more than usual.
if command -v openssl >/dev/null; then
  SPKI=$(openssl x509 -pubkey -noout -in "$DATA/signin-cert.pem" | openssl pkey -pubin -outform der |
    openssl dgst -sha256 -binary | base64)
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:+$QTWEBENGINE_CHROMIUM_FLAGS }--ignore-certificate-errors-spki-list=$SPKI"
fi
# Run as root, the browser engine starts only with its sandbox off (the client never turns
# it off by itself).
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# A saved account of demo user 1001, so that the client signs in at start without asking.
# Its key is kept encrypted for this user, bound to this machine. To see the sign-in window
# instead, start with "./run.sh usrchg" (a change of user: the saved password is not used)
# and sign in as 1001 with the password demo1001.
if ! grep -q '^ULastID=' "$DATA/kyt-center.ini"; then
  "$BUILD/tools/kyt-cli/kyt-cli" --save-account "$DATA/kyt-center.ini" --user 1001 --password demo1001
fi

# Without a display (a server), the client's windows go to a virtual X display of their own.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if command -v Xvfb >/dev/null; then
    XNUM=99
    while [ -e "/tmp/.X11-unix/X$XNUM" ] || [ -e "/tmp/.X$XNUM-lock" ]; do XNUM=$((XNUM + 1)); done
    # Out of the terminal's reach as the server is: the display stays until the client ended.
    setsid Xvfb ":$XNUM" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    PIDS+=("$!")
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$XNUM" ] && break; sleep 0.1; done
    export DISPLAY=":$XNUM"
    echo "No display found: the client's windows are on the virtual display $DISPLAY (Xvfb)."
  else
    echo "No display found: running headless (QT_QPA_PLATFORM=offscreen)."
    export QT_QPA_PLATFORM=offscreen
  fi
fi
# The far end of the phone: 1002 answers every call by himself (baresip, no sound card).
if command -v baresip >/dev/null; then
  BARESIP="$DATA/baresip-1002"
  mkdir -p "$BARESIP"
  printf 'poll_method poll\nsip_listen 127.0.0.1:0\naudio_player aubridge,demo\naudio_source aubridge,demo\naudio_alert aubridge,demo\nmodule_path /usr/lib/baresip/modules\nmodule g711.so\nmodule aubridge.so\nmodule_app account.so\n' > "$BARESIP/config"
  printf '<sip:1002@127.0.0.1:%s>;auth_pass=demo1002;answermode=auto;regint=60\n' "$SIP_PORT" > "$BARESIP/accounts"
  setsid baresip -f "$BARESIP" >"$BARESIP/log" 2>&1 </dev/null &
  PIDS+=("$!")
fi
echo "Demo server: 127.0.0.1:$PORT (try: $BUILD/tools/kyt-cli/kyt-cli --host 127.0.0.1 --port $PORT --user 1001 --password demo1001 --send 1002:Привет)"
echo "Its console from another terminal: $BUILD/tools/testserver/kyt-testserver --console-to $DATA/console.sock [COMMAND]"
echo "Data folder: $DATA (log: $DATA/KYT-Center.log)"
# Parameters of this script come first: "usrchg" counts only as the first one. The client
# runs in the foreground: Ctrl+C ends it, and the servers end after it (trap above).
"$BUILD/KYT-Center" "$@" "-DBPATH=$DATA"
