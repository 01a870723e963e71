#!/usr/bin/env bash
# Times the real client's start to its first window and its memory once settled, under a
# virtual display, against the test server: with the demo data, or with ELEMENTS more people
# in the catalogue (cached in the user's folder first by kyt-cli, as after an earlier session).
#   scripts/measure-startup.sh [ELEMENTS] [RUNS]
# Uses the Release build of bench/run.sh (build/bench); builds what it needs there.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source "$ROOT/scripts/env.sh"
ELEMENTS=${1:-0}
RUNS=${2:-3}
B="$ROOT/build/bench"
cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKYT_BUILD_TESTS=OFF -DKYT_BUILD_BENCH=ON >/dev/null
cmake --build "$B" --target KYT-Center kyt-testserver kyt-cli -j "$(kyt_jobs)" >/dev/null
D=$(mktemp -d /tmp/kyt-startup.XXXXXX)
PIDS=()
trap 'kill "${PIDS[@]}" 2>/dev/null || true; wait 2>/dev/null; rm -rf "$D"' EXIT

SERVER_ARGS=(--demo)
if [ "$ELEMENTS" -gt 0 ]; then
  # Demo people stay; the others are spread over the two demo departments.
  awk -v n="$ELEMENTS" 'BEGIN {
    split("Иван Мария Пётр Анна Сергей Ольга Алексей Елена", f, " ");
    split("Иванов Петров Сидоров Смирнов Кузнецов Попов Васильев Соколов", l, " ");
    split("Иванович Петрович Сергеевич Алексеевич", m, " ");
    print "cat 2 Пользователи"; print "cat 10 Отделы";
    for (i = 0; i < n; i++) {
      id = 20000 + i; a = f[i % 8 + 1]; b = l[int(i / 8) % 8 + 1]; c = m[int(i / 64) % 4 + 1];
      printf "el 2 %d %s %s %s | <fname>%s</fname><lname>%s</lname><mname>%s</mname>\n", id, b, a, c, a, b, c;
      printf "link 10 %d 2 %d 1\n", 501 + i % 2, id;
    } }' > "$D/catalog.txt"
  SERVER_ARGS+=(--catalog "$D/catalog.txt")
fi
PORT=$((30000 + RANDOM % 20000))
"$B/tools/testserver/kyt-testserver" "${SERVER_ARGS[@]}" --port $PORT --state "$D/ts.state" \
  --signin-port $((PORT + 1)) --signin-cert "$D/signin-cert.pem" </dev/null >"$D/server.log" 2>&1 &
PIDS+=($!)
printf '[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%s\r\nServer_1_Actual=1\r\n[Connecting]\r\nSignInHost=127.0.0.1:%s\r\n' \
  $PORT $((PORT + 1)) > "$D/kyt-center.ini"
for _ in $(seq 1 600); do [ -s "$D/signin-cert.pem" ] && break; sleep 0.1; done
"$B/tools/kyt-cli/kyt-cli" --save-account "$D/kyt-center.ini" --user 1001 --password demo1001 >/dev/null
if [ "$ELEMENTS" -gt 0 ]; then
  "$B/tools/kyt-cli/kyt-cli" --host 127.0.0.1 --port $PORT --user 1001 --password demo1001 \
    --data "$D" --catalog --wait 600 | grep '"catalog"' || { echo "the catalogue was not received" >&2; exit 1; }
fi
XNUM=90
while [ -e "/tmp/.X11-unix/X$XNUM" ] || [ -e "/tmp/.X$XNUM-lock" ]; do XNUM=$((XNUM + 1)); done
Xvfb ":$XNUM" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$XNUM" ] && break; sleep 0.1; done
export DISPLAY=":$XNUM" KYT_CA_FILE="$D/signin-cert.pem"
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq 1 "$RUNS"); do
  t0=$(date +%s%N)
  "$B/KYT-Center" -DBPATH="$D" >"$D/client.out" 2>&1 &
  C=$!
  # Polled every few milliseconds (xdotool's own --sync waits half a second between looks).
  until xdotool search --onlyvisible --pid $C >/dev/null 2>&1; do
    kill -0 $C 2>/dev/null || { echo "the client ended before showing a window" >&2; exit 1; }
    sleep 0.005
  done
  t1=$(date +%s%N)
  sleep 10   # the catalogue loads beside the main thread after the window shows
  rss=$(awk '/VmRSS/ {print $2}' /proc/$C/status)
  echo "elements=$ELEMENTS run=$run first-window $(( (t1 - t0) / 1000000 )) ms RSS $(( rss / 1024 )) MB"
  kill $C; wait $C 2>/dev/null || true
done
