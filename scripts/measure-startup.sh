#!/usr/bin/env bash
# Times the real client under a virtual display against the test server, with the demo data
# or with ELEMENTS more people in the catalogue, as its user meets it:
# - "first sign-in": a fresh data folder, so the whole catalogue is received and stored while
#   the window is up;
# - "cached start": the same folder started again, the catalogue read from the user's file
#   (as the first sign-in left it) and the server's answer ("no changes") received.
# For each: the first window (from the start until it is drawn), the time until the
# catalogue is received and handed to memory ("catalogue"), the longest time the main thread kept its events waiting
# from the first window until then and for 3 s after ("stall"), and the resident memory once
# settled. The ELEMENTS people are the demo organisation's: in its departments (communities
# 4:601, 4:602) in the catalogue and in the organisation tree of the web side, which the
# client reads after the sign-in and narrows its lists of people to. The cached start waits
# for that tree, then opens the catalogue window by its key (the longest stall from the key
# to the end of its first fill, and when that fill ended: "filled after"; the figure counts
# only when the client's log tells that the window loaded a list of at least ELEMENTS) and
# types a surname into its search box ("type-ahead": each key's time from its press to the
# client's last redraw after it, measured from outside).
# The stalls come from the client's own gap log (KYT_GAP_LOG: a timer due every millisecond
# notes each gap of more than 3 ms between its runs, with the main thread's processor time and
# queueing within it). Each stall is told as its wall time, the part queued for a processor,
# the part the main thread was on one ("CPU": its own work), and the longest "own" time (not
# queued: at work, or waiting for a lock, the disk or a late wake-up). A probe beside the
# client waits 1 ms over and over and tells the longest late wake-up of the machine itself
# meanwhile ("machine"): a stall with no CPU in it, as long as that, is no work of the
# client's.
#   [KEEP=1] [PERF=1] [DEPARTMENTS=N] scripts/measure-startup.sh [ELEMENTS] [RUNS]
# KEEP=1 leaves the folder; PERF=1 (with KEEP=1) also samples the main thread with perf into
# perf-N.data beside each run's gap log, to tell what a stall was. DEPARTMENTS=1 puts all
# ELEMENTS people in one department (two by default). CLICK_X, CLICK_Y move the click that
# puts the focus in the search box (pixels from the catalogue window's corner).
# After the runs, the medians of the figures over the runs.
# Uses the Release build of bench/run.sh (build/bench); builds what it needs there.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source "$ROOT/scripts/env.sh"
# The virtual display, the keys and the pictures taken of the client's windows (xwd) and
# the probe's X library; a picture that cannot be taken would make every key look alike.
kyt_install_deps x11-apps python3-xlib
ELEMENTS=${1:-0}
RUNS=${2:-3}
DEPARTMENTS=${DEPARTMENTS:-2}
B="$ROOT/build/bench"
cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKYT_BUILD_TESTS=OFF -DKYT_BUILD_BENCH=ON >/dev/null
cmake --build "$B" --target KYT-Center kyt-testserver kyt-cli -j "$(kyt_jobs)" >/dev/null
D=$(mktemp -d /tmp/kyt-startup.XXXXXX)
PIDS=()
# KEEP=1 leaves the folder (logs, databases, gap logs) for a look afterwards.
trap 'kill "${PIDS[@]}" 2>/dev/null || true; wait 2>/dev/null; [ "${KEEP:-0}" = 1 ] && echo "kept $D" || rm -rf "$D"' EXIT

SERVER_ARGS=(--demo)
if [ "$ELEMENTS" -gt 0 ]; then
  # Demo people stay; the others are spread over the demo organisation's two departments
  # (communities 4:601 and 4:602, or all in the first), in the catalogue and in the
  # organisation tree of the web side alike, as a real organisation's people are.
  awk -v n="$ELEMENTS" -v deps="$DEPARTMENTS" -v members="$D/org-members.txt" 'BEGIN {
    split("Иван Мария Пётр Анна Сергей Ольга Алексей Елена", f, " ");
    split("Иванов Петров Сидоров Смирнов Кузнецов Попов Васильев Соколов", l, " ");
    split("Иванович Петрович Сергеевич Алексеевич", m, " ");
    print "cat 2 Пользователи";
    for (i = 0; i < n; i++) {
      id = 20000 + i; a = f[i % 8 + 1]; b = l[int(i / 8) % 8 + 1]; c = m[int(i / 64) % 4 + 1];
      dep = 601 + (deps > 1 ? i % 2 : 0);
      printf "el 2 %d %s %s %s | <fname>%s</fname><lname>%s</lname><mname>%s</mname><cellular>+7 916 %07d</cellular>\n", id, b, a, c, a, b, c, i;
      printf "link 4 %d 2 %d 1\n", dep, id;
      printf "%d %d %s %s %s\n", dep, id, b, a, c > members;
    } }' > "$D/catalog.txt"
  SERVER_ARGS+=(--catalog "$D/catalog.txt" --org-members "$D/org-members.txt")
fi
PORT=$((30000 + RANDOM % 20000))
"$B/tools/testserver/kyt-testserver" "${SERVER_ARGS[@]}" --port $PORT --state "$D/ts.state" \
  --signin-port $((PORT + 1)) --signin-cert "$D/signin-cert.pem" </dev/null >"$D/server.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 600); do [ -s "$D/signin-cert.pem" ] && break; sleep 0.1; done
# The display number is the virtual server's own choice (the first free one, taken under its
# lock), written once it takes clients: a number picked here could be taken by another run
# started at the same moment, whose server then ends under this run's client.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$D/xdisplay" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do [ -s "$D/xdisplay" ] && break; sleep 0.1; done
XNUM=$(head -1 "$D/xdisplay")
[ -n "$XNUM" ] || { echo "the virtual display did not start" >&2; exit 1; }
export DISPLAY=":$XNUM" KYT_CA_FILE="$D/signin-cert.pem"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The stalls of the gap log FILE that began after FROM and before TO (ms since 1970): the
# longest as "W ms (Q ms of it queued for a processor)", then the longest without its queueing
# ("own": the main thread at work or waiting for its own locks and disk).
stalls() {
  awk -v from="$2" -v to="$3" '$1 - $2 > from && $1 - $2 < to {
      if ($2 > w) { w = $2; q = $4; r = $3 }
      if ($2 - $4 > o) { o = $2 - $4; orun = $3 }
      if ($3 > c) c = $3 }
    END { printf "%.0f ms (%.0f ms of it queued for a processor, CPU %.0f ms), own %.0f ms (CPU %.0f ms), most CPU in one stall %.0f ms",
                 w + 0, q + 0, r + 0, o + 0, orun + 0, c + 0 }' "$1"
  [ -f "$D/probe.log" ] && awk -v from="$2" -v to="$3" '$1 - $2 > from && $1 - $2 < to { if ($2 > m) m = $2 }
      END { printf ", machine %.0f ms", m + 0 }' "$D/probe.log"
  return 0
}

# The machine's own late wake-ups: a 1 ms wait repeated, each one more than 3 ms late noted
# as "END-MS LATE-MS" (the format of the gap log's first two columns).
python3 -c '
import select, sys, time
p = select.poll()
last = time.monotonic()
with open(sys.argv[1], "a") as f:
    while True:
        p.poll(1)
        t = time.monotonic()
        late = (t - last) * 1000 - 1
        last = t
        if late > 3:
            f.write("%d %.1f\n" % (time.time() * 1000, late))
            f.flush()
' "$D/probe.log" &
PIDS+=($!)

# The end of the gap of FILE that was under way at T (ms since 1970), or T.
gap_end() {
  awk -v t="$2" 'BEGIN { e = t } $1 - $2 <= t && $1 > t && $1 > e { e = $1 } END { printf "%.0f", e }' "$1"
}

# The end of the first window's first paint after T (ms since 1970), from the gap log's
# "painted" lines; empty when none is written yet.
first_painted() {
  awk -v t="$2" '$5 == "painted" && $1 >= t { print $1; exit }' "$1" 2>/dev/null || true
}

# How many lines of the client's log (UTF-16) tell that a catalogue pass was handed over.
catalogue_passes() {
  client_log "$1" | grep -a -c -e "сообщений каталога за" -e "каталог без изменений" || true
}

# The client's log of DIR as text: the part it moved aside when the log grew large first.
client_log() {
  local f
  for f in "$1/KYT-Center_old.log" "$1/KYT-Center.log"; do
    [ -f "$f" ] && iconv -f UTF-16LE -t UTF-8 "$f" 2>/dev/null
  done
  return 0
}

# Waits (at most 60 s) until the client of DIR has the organisation tree in (its log line
# "guide_open: the tree is in, N nodes"), or its reading ended without one; prints "N nodes",
# or "none" with the reason.
wait_tree() {
  local line
  for _ in $(seq 1 120); do
    line=$(client_log "$1" | grep -a -e "guide_open: the tree is in, " -e "guide_open: .*the request ends" | tail -1)
    case "$line" in
      *"the tree is in, "*) echo "$line" | sed 's/.*the tree is in, \([0-9]*\) nodes.*/\1 nodes/'; return ;;
      *"the request ends"*) echo "none (${line#*guide_open: })"; return ;;
    esac
    sleep 0.5
  done
  echo "none (not read in 60 s)"
}

# The lengths of the lists the client of DIR's catalogue views loaded from the log time STAMP
# ("dd/mm HH:MM:SS") on, once the organisation tree narrowed their people (the views'
# "DoCorrectViewList(inCount=N, outCount=M" log lines: M), one a line.
view_lists() {
  client_log "$1" | awk -v from="$2" 'substr($0, 2, 14) >= from' |
    sed -n 's/.*DoCorrectViewList(inCount=[0-9]*, outCount=\([0-9]*\).*/\1/p'
}

# The client's log, and its part moved aside, of the client started before on DIR go to a
# folder of their own: the logs then tell of this start only.
set_logs_aside() {
  local aside
  aside="$1/logs-$(date +%s%N)"
  ls "$1"/KYT-Center*.log >/dev/null 2>&1 || return 0
  mkdir -p "$aside"
  mv "$1"/KYT-Center*.log "$aside/"
}

# Starts the client on folder DIR, waits for its first window and for one more catalogue
# pass; sets C (its pid), FIRST (ms to the first window), READY (ms to the catalogue), T1,
# T2 (clock at the first window and at the catalogue).
start_client() {
  local dir=$1 passes t0
  set_logs_aside "$dir"
  passes=$(catalogue_passes "$dir")
  t0=$(now_ms)
  KYT_GAP_LOG="$dir/gaps.log" "$B/KYT-Center" -DBPATH="$dir" >"$dir/client.out" 2>&1 &
  C=$!
  PERFPID=
  if [ "${PERF:-0}" = 1 ]; then
    perf record -q -e cpu-clock -F 499 -e sched:sched_switch --call-graph dwarf,16384 -t $C -o "$dir/perf-$(date +%s).data" >/dev/null 2>&1 &
    PERFPID=$!
  fi
  # Polled every few milliseconds (xdotool's own --sync waits half a second between looks).
  until xdotool search --onlyvisible --pid $C >/dev/null 2>&1; do
    kill -0 $C 2>/dev/null || { echo "the client ended before showing a window" >&2; exit 1; }
    sleep 0.005
  done
  T1=$(now_ms)
  # A window is up for its user once it is drawn (a window can be on screen before its first
  # paint) and the main thread takes its events again.
  sleep 0.2
  for _ in $(seq 1 100); do [ -n "$(first_painted "$dir/gaps.log" "$t0")" ] && break; sleep 0.05; done
  local painted
  painted=$(first_painted "$dir/gaps.log" "$t0")
  [ -n "$painted" ] && [ "$painted" -gt "$T1" ] && T1=$painted
  T1=$(gap_end "$dir/gaps.log" "$T1")
  FIRST=$((T1 - t0))
  for _ in $(seq 1 6000); do
    [ "$(catalogue_passes "$dir")" -gt "$passes" ] && break
    sleep 0.1
  done
  T2=$(now_ms)
  READY=$((T2 - t0))
}

stop_client() {
  [ -z "$PERFPID" ] || { kill -INT $PERFPID 2>/dev/null || true; wait $PERFPID 2>/dev/null || true; }
  kill $C 2>/dev/null || true
  wait $C 2>/dev/null || true
}

rss_mb() { echo $(( $(awk '/VmRSS/ {print $2}' /proc/$C/status) / 1024 )); }

# The catalogue window ("Справочник"), once it is on screen; empty after 10 s.
catalogue_window() {
  local w
  for _ in $(seq 1 100); do
    w=$(xdotool search --onlyvisible --name "^Справочник" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.1
  done
}

# The type-ahead of the catalogue window's search box: the window opened by its key
# (Ctrl+F1) in the contact list, or from the contact list's menu when the key opens nothing;
# the search box (at the top of the window's left pane) clicked; a surname typed key by key
# through the X server by window-probe.py (PROBE), each key timed from outside from its press
# to the client's last redraw after it. A key counts only when the user's action shows: the
# client drew after it, the search box's picture changed (the typed character is in it) and
# the drop-down list of suggestions is up. Any key that did not count makes the figure "n/a"
# (the keys went elsewhere, say the click missed the search box), and so does a list whose
# picture after the last key is the one it showed after the first (the list did not follow
# the keys: TYPED must narrow the first key's suggestions); else the median over the keys,
# the keys' times, and how many changed the list's picture.
# The probe needs python3-xlib of the system's Python (/usr/bin/python3).
PROBE=${PROBE:-/work/shared/tools/window-probe.py}
TYPED=${TYPED:-смирнов}
# The search box and its buttons: the top of the window's left pane; the click in the box.
BOX_W=220
BOX_H=28
CLICK_X=${CLICK_X:-100}
CLICK_Y=${CLICK_Y:-10}
# A picture of the client's drop-down list (its newest mapped top-level other than WIN), as a hash.
list_picture() {
  local win=$1 w
  for w in $(xdotool search --onlyvisible --pid "$C" 2>/dev/null | tac); do
    [ "$w" = "$win" ] && continue
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in "Корпоративный коммуникатор"|Справочник*) continue ;; esac
    # No picture (no xwd, or the window went) is "none", not the hash of nothing.
    xwd -silent -id "$w" 2>/dev/null | python3 -c 'import hashlib, sys
d = sys.stdin.buffer.read()
print(hashlib.md5(d).hexdigest()[:12] if d else "none")'
    return
  done
  echo none
}
# The pictures the search box of window WIN shows within 1.2 s, as hashes on one line: a
# blinking caret gives two, so a key that changed nothing leaves a set that shares one.
box_pictures() {
  /usr/bin/python3 -c '
import hashlib, sys, time
from Xlib import display, X
d = display.Display()
w = d.create_resource_object("window", int(sys.argv[1], 0))
seen = set()
for _ in range(13):
    seen.add(hashlib.md5(w.get_image(0, 0, int(sys.argv[2]), int(sys.argv[3]), X.ZPixmap, 0xFFFFFFFF).data).hexdigest()[:12])
    time.sleep(0.1)
print(" ".join(sorted(seen)))
' "$1" "$BOX_W" "$BOX_H" 2>/dev/null || echo "none"
}
# Whether two lines of box_pictures share no picture.
pictures_differ() {
  local p
  for p in $1; do case " $2 " in *" $p "*) return 1 ;; esac; done
  return 0
}
# How many fills of a tree from a list of at least ELEMENTS (at least one) the client's log
# (UTF-16) tells of: each logs "DoCreateNodesByList(inList.Count=N, ...)" once its last row
# is in. Smaller fills (the phone book below the window's tree, an empty list) are not the
# window's people.
fill_lines() {
  client_log "$1" | grep -a -o -e "DoCreateNodesByList(inList.Count=[0-9]*" |
    awk -F= -v min="$((ELEMENTS > 0 ? ELEMENTS : 1))" '$2 + 0 >= min { n++ } END { print n + 0 }'
}
# The end of the catalogue window's fill (ms since 1970) in folder DIR, whose log told of
# COUNT fills before the window's key: once a further fill is logged, the end of the last gap
# of the gap log with FILL_CPU_MS of the main thread's own work in it, once no such gap has
# come for FILL_QUIET_MS (ms); fails after FILL_WAIT_S seconds. (A loaded machine leaves gaps
# without the client's work in them: those do not count. The fill's slices and its end's
# pass are the client's work.)
FILL_QUIET_MS=${FILL_QUIET_MS:-1500}
FILL_CPU_MS=${FILL_CPU_MS:-3}
FILL_WAIT_S=${FILL_WAIT_S:-300}
fill_end() {
  local dir=$1 count=$2 deadline last now
  deadline=$(( $(now_ms) + FILL_WAIT_S * 1000 ))
  until [ "$(fill_lines "$dir")" -gt "$count" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
  while :; do
    now=$(now_ms)
    last=$(awk -v t="$OPEN_T" -v cpu="$FILL_CPU_MS" 'NF == 4 && $1 > t && $3 >= cpu && $1 > e { e = $1 } END { printf "%.0f", e + 0 }' "$dir/gaps.log")
    [ "$last" -gt 0 ] || last=$OPEN_T
    [ $((now - last)) -ge "$FILL_QUIET_MS" ] && { echo "$last"; return 0; }
    [ "$now" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
type_ahead() {
  local dir=$1 list w t ch before after lbefore lafter lfirst= line times=() counted=0 changed=0 missed=0 chars=() painted
  list=$(xdotool search --onlyvisible --name "^Корпоративный коммуникатор$" | head -1)
  [ -n "$list" ] || { echo "n/a (no contact list)"; return; }
  eval "$(xdotool getwindowgeometry --shell "$list")"
  xdotool windowraise "$list"
  xdotool windowfocus --sync "$list" 2>/dev/null || true
  sleep 0.5
  : > "$dir/opened.txt"
  local fills stamp
  fills=$(fill_lines "$dir")
  stamp=$(date +'%d/%m %H:%M:%S')
  OPEN_T=$(now_ms)
  xdotool key --clearmodifiers ctrl+F1
  w=$(catalogue_window)
  if [ -z "$w" ]; then
    # The menu button at the left of the contact list's title bar, then "Справочник".
    xdotool mousemove $((X + 12)) $((Y + 20)) sleep 0.2 mousedown 1 sleep 0.1 mouseup 1
    sleep 1
    xdotool key --clearmodifiers Down Return
    w=$(catalogue_window)
  fi
  [ -n "$w" ] || { echo "n/a (no catalogue window)"; return; }
  # The people are in the window's tree once its fill is done: the client logs the fill's
  # last row ("DoCreateNodesByList(...)"), and the tree's own pass at the end of the fill
  # follows in a turn of its own; the fill is over when, after that line, the main thread
  # has been free for FILL_QUIET_MS (no gap in its log). The stalls are read from the key
  # to the end of the fill's last gap.
  local now filled listed
  if ! filled=$(fill_end "$dir" "$fills"); then
    echo "n/a (the window's fill did not end within ${FILL_WAIT_S} s)" > "$dir/opened.txt"
    FILL_T=$(now_ms)
  else
    FILL_T=$filled
  fi
  now=$((FILL_T + 1))
  OPENED="$(stalls "$dir/gaps.log" "$((OPEN_T - 1))" "$now")"
  # What the window lists: the longest list a view loaded since the key (the window's tree;
  # the phone book below it loads its own). Its people are the organisation's: fewer than
  # ELEMENTS means the opening timed another list than the one a user of it meets.
  listed=$(view_lists "$dir" "$stamp" | sort -n | tail -1)
  listed=${listed:-0}
  # Usable: drawn (its first paint done) and taking events again.
  painted=$(first_painted "$dir/gaps.log" "$OPEN_T")
  if [ -s "$dir/opened.txt" ]; then
    :
  elif [ "$listed" -lt "$ELEMENTS" ]; then
    echo "n/a (the window lists $listed elements, not the $ELEMENTS people), $OPENED" > "$dir/opened.txt"
  elif [ -n "$painted" ]; then
    echo "lists $listed elements; usable after $(( $(gap_end "$dir/gaps.log" "$painted") - OPEN_T )) ms (from the key to its first paint and the main thread free), $OPENED, stalls over 50 ms: $(long_stalls "$dir/gaps.log" "$((OPEN_T - 1))" "$now"), filled after $((FILL_T - OPEN_T)) ms" > "$dir/opened.txt"
  else
    echo "n/a (no paint logged), $OPENED" > "$dir/opened.txt"
  fi
  eval "$(xdotool getwindowgeometry --shell "$w")"
  xdotool windowraise "$w"
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool mousemove $((X + CLICK_X)) $((Y + CLICK_Y)) sleep 0.2 mousedown 1 sleep 0.1 mouseup 1
  sleep 1
  : > "$dir/keys.log"
  # Character by character whatever the locale says.
  mapfile -t chars < <(python3 -c 'import sys; print("\n".join(sys.argv[1]))' "$TYPED")
  before=$(box_pictures "$w")
  lbefore=$(list_picture "$w")
  for ch in "${chars[@]}"; do
    /usr/bin/python3 "$PROBE" type --display "$DISPLAY" --pid "$C" --out "$dir/keys.log" --text "$ch" --gap 0.3 >>"$dir/probe.err" 2>&1
    after=$(box_pictures "$w")
    lafter=$(list_picture "$w")
    line=$(grep '^k ' "$dir/keys.log" | tail -1)
    # k TIME CHAR handled MS first_draw MS last_draw MS cpu MS
    t=$(echo "$line" | awk '{print $9}')
    [ "$lafter" != none ] && [ "$lafter" != "$lbefore" ] && changed=$((changed + 1))
    [ -n "$lfirst" ] || lfirst=$lafter
    if [ "$after" != none ] && pictures_differ "$after" "$before" && [ "$lafter" != none ] &&
       awk -v t="$t" 'BEGIN { exit !(t > 0) }'; then
      times+=("$t")
      counted=$((counted + 1))
    else
      missed=$((missed + 1))
    fi
    before=$after
    lbefore=$lafter
  done
  if [ "$missed" -gt 0 ]; then
    echo "n/a ($missed of ${#chars[@]} keys left the search box as it was, drew nothing or brought no list up)"
    return
  fi
  if [ "$lafter" = "$lfirst" ]; then
    echo "n/a (the list after the last key is the one the first key brought up: it did not follow the keys)"
    return
  fi
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$counted" -v all="${#chars[@]}" '{ v[NR] = $1; s = s " " $1 }
    END { m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2;
          printf "key to redraw median %.1f ms (keys:%s; %d of %d keys typed into the search box with the list up", m, s, n, all }'
  echo ", $changed changed the list's picture)"
}

# How many stalls of the gap log FILE between FROM and TO took more than 50 ms, and how many
# of them did without their time queued for a processor (the client's own).
long_stalls() {
  awk -v from="$2" -v to="$3" '$1 - $2 > from && $1 - $2 < to && $2 > 50 { n++; if ($2 - $4 > 50) o++ }
    END { printf "%d (%d without the time queued for a processor)", n + 0, o + 0 }' "$1"
}

# Notes VALUE of figure NAME for the medians after the runs.
note() { echo "$2" >> "$D/figure-$1"; }
median_of() {
  [ -s "$D/figure-$1" ] || { echo n/a; return; }
  sort -n "$D/figure-$1" | awk '{ v[NR] = $1 } END { printf "%g", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq 1 "$RUNS"); do
  R="$D/run$run"
  mkdir -p "$R"
  # The sign-in and the web interface (the organisation tree) are the demo server's, as
  # ./run.sh sets them.
  printf '[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%s\r\nServer_1_Actual=1\r\n[Connecting]\r\nSignInHost=127.0.0.1:%s\r\nweb_host=127.0.0.1:%s\r\n' \
    $PORT $((PORT + 1)) $((PORT + 1)) > "$R/kyt-center.ini"
  "$B/tools/kyt-cli/kyt-cli" --save-account "$R/kyt-center.ini" --user 1001 --password demo1001 >/dev/null

  start_client "$R"
  sleep 3
  stall=$(stalls "$R/gaps.log" "$T1" "$(now_ms)")
  rss_first=$(rss_mb)
  note rss-first "$rss_first"
  echo "elements=$ELEMENTS run=$run first sign-in: first-window $FIRST ms, catalogue $READY ms," \
       "longest stall after the window $stall, RSS $rss_first MB"
  stop_client

  start_client "$R"
  sleep 3
  tree=$(wait_tree "$R")
  stall=$(stalls "$R/gaps.log" "$T1" "$(now_ms)")
  rss_cached=$(rss_mb)
  note rss-cached "$rss_cached"
  note rss-ratio "$(awk -v a="$rss_first" -v b="$rss_cached" 'BEGIN { printf "%.3f", a / b }')"
  typed=$(type_ahead "$R")
  echo "elements=$ELEMENTS run=$run cached start: first-window $FIRST ms, catalogue $READY ms," \
       "organisation tree $tree, longest stall after the window $stall, RSS $rss_cached MB, type-ahead $typed"
  case "$typed" in "key to redraw median "*) note key "$(echo "$typed" | awk '{ print $5 }')" ;; esac
  opened=$(cat "$R/opened.txt" 2>/dev/null || echo n/a)
  echo "elements=$ELEMENTS run=$run catalogue window opened by its key: $opened"
  case "$opened" in "lists "*"; usable after "*)
    note usable "$(echo "$opened" | sed 's/.*; usable after //' | awk '{ print $1 }')"
    note open-stall "$(echo "$opened" | sed 's/.*main thread free), //' | awk '{ print $1 }')"
    note open-cpu "$(echo "$opened" | sed 's/.*most CPU in one stall //' | awk '{ print $1 }')"
    note open-over50 "$(echo "$opened" | sed 's/.*stalls over 50 ms: //' | awk '{ print $1 }')"
    note open-own-over50 "$(echo "$opened" | sed 's/.*stalls over 50 ms: [0-9]* (//' | awk '{ print $1 }')"
    note filled "$(echo "$opened" | sed 's/.*filled after //' | awk '{ print $1 }')" ;;
  esac
  stop_client
done
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "medians over $RUNS runs (elements=$ELEMENTS, departments=$DEPARTMENTS):" \
     "RSS first sign-in $(median_of rss-first) MB, cached start $(median_of rss-cached) MB" \
     "(first/cached $(median_of rss-ratio)); type-ahead key to redraw $(median_of key) ms;" \
     "catalogue window usable after $(median_of usable) ms, longest stall $(median_of open-stall) ms," \
     "most CPU in one stall $(median_of open-cpu) ms, stalls over 50 ms $(median_of open-over50)" \
     "($(median_of open-own-over50) without the time queued for a processor), filled after $(median_of filled) ms"
