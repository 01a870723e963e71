#!/usr/bin/env bash
# The full-screen note desk under a real X window manager (openbox on Xvfb), which the
# offscreen tests cannot show: started full screen it lies at the bottom once another program
# is activated, a second start with "-NOTE" brings it to the front (active, above that
# program), and activating the other program again sends it back down. Exit 1 when a step's
# stacking is wrong; screenshots of each step in build/test/desk-stacking.
#   scripts/check-desk-stacking.sh [BUILD_DIR]   (default build/test, built as by test.sh)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source "$ROOT/scripts/env.sh"
kyt_install_deps openbox x11-apps x11-utils imagemagick
B=$(cd "${1:-$ROOT/build/test}" && pwd)
cmake --build "$B" --target KYT-Center kyt-testserver kyt-cli -j "$(kyt_jobs)" >/dev/null || exit 1
OUT="$B/desk-stacking"
rm -rf "$OUT"; mkdir -p "$OUT"
D=$(mktemp -d /tmp/kyt-desk.XXXXXX)
PIDS=()
trap 'kill "${PIDS[@]}" 2>/dev/null; wait 2>/dev/null' EXIT
PORT=$((30000 + RANDOM % 20000))
"$B/tools/testserver/kyt-testserver" --demo --port $PORT --state "$D/ts.state" \
  --signin-port $((PORT + 1)) --signin-cert "$D/signin-cert.pem" </dev/null >"$D/server.log" 2>&1 &
SERVER=$!
printf '[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%s\r\nServer_1_Actual=1\r\n[Connecting]\r\nSignInHost=127.0.0.1:%s\r\n' \
  $PORT $((PORT + 1)) > "$D/kyt-center.ini"
for _ in $(seq 1 600); do [ -s "$D/signin-cert.pem" ] && break; sleep 0.1; done
"$B/tools/kyt-cli/kyt-cli" --save-account "$D/kyt-center.ini" --user 1001 --password demo1001 >/dev/null
XNUM=95
while [ -e "/tmp/.X11-unix/X$XNUM" ] || [ -e "/tmp/.X$XNUM-lock" ]; do XNUM=$((XNUM + 1)); done
Xvfb ":$XNUM" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$XNUM" ] && break; sleep 0.1; done
export DISPLAY=":$XNUM" KYT_CA_FILE="$D/signin-cert.pem" QTWEBENGINE_DISABLE_SANDBOX=1
openbox >"$D/openbox.log" 2>&1 &
PIDS+=($!)
sleep 1
shot() { xwd -root -silent | /usr/bin/convert xwd:- "$OUT/$1.png"; }
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr -d ','; }
active() { printf '0x%x' "$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')"; }
wmstate() { xprop -id "$1" _NET_WM_STATE | sed 's/.*= //'; }
show() {
  echo "== $1 (bottom first; active $(active))"
  for w in $(stacking); do echo "  $w $(xprop -id "$w" WM_NAME | sed 's/.*= //') $(wmstate "$w")"; done
}
pos() { local i=0; for w in $(stacking); do [ "$((w))" = "$(($1))" ] && { echo $i; return; }; i=$((i + 1)); done; echo -1; }
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
wait_window() { for _ in $(seq 1 300); do xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }

# A first session leaves the desk in full-screen mode (the stored flag), as a user would.
"$B/KYT-Center" -NOTE -DBPATH="$D" >"$D/client1.out" 2>&1 &
C=$!
wait_window $C || { echo "the client showed no window"; exit 1; }
sleep 4
kill $C; wait $C 2>/dev/null
P=$(find "$D" -name profile.ini | head -1)
sed -i 's/^fullscreen=0/fullscreen=1/' "$P"
grep -q '^fullscreen=1' "$P" || { echo "no desk settings in $P"; exit 1; }

"$B/KYT-Center" -DBPATH="$D" >"$D/client2.out" 2>&1 &
C=$!
PIDS=("$C" "${PIDS[@]}")
wait_window $C || { echo "the client showed no window"; exit 1; }
sleep 5
DESK=""
for w in $(stacking); do xprop -id "$w" WM_NAME | grep -q '"Заметки"' && DESK=$w; done
[ -n "$DESK" ] || { echo "no note desk shown"; exit 1; }
show "started"
shot 1-started
check "the desk covers the screen" '[ "$(xwininfo -id $DESK | grep -c "Width: 1280")" = 1 ]'

xmessage -geometry 400x120+300+300 "Another program" 2>/dev/null &
PIDS+=($!)
sleep 2
X=$(xdotool search --name '^xmessage$' | head -1)
xdotool windowactivate --sync "$X" 2>/dev/null; sleep 2
show "another program activated"
shot 2-other-program
check "the desk is at the bottom, kept below" '[ "$(pos $DESK)" = 0 ] && wmstate $DESK | grep -q BELOW'

"$B/KYT-Center" -NOTE -DBPATH="$D" >"$D/client3.out" 2>&1; sleep 3
show "second start with -NOTE"
shot 3-desk-to-front
check "the desk is active and above the other program" '[ "$(($(active)))" = "$((DESK))" ] && [ "$(pos $DESK)" -gt "$(pos $X)" ]'
check "the desk is no longer kept below" '! wmstate $DESK | grep -q BELOW'

xdotool windowactivate --sync "$X" 2>/dev/null; sleep 2
show "the other program activated again"
shot 4-other-program-again
check "the desk is back at the bottom" '[ "$(pos $DESK)" = 0 ] && wmstate $DESK | grep -q BELOW'

# The client ends before its server, so that it logs no lost connection.
kill $C; wait $C 2>/dev/null; kill $SERVER; wait $SERVER 2>/dev/null
if grep -a -q -i "error" "$D/KYT-Center.log"; then :; fi
echo "screenshots in $OUT"
exit $fail
