#!/usr/bin/env bash
# Times every large hostile input of the fuzz targets (fuzz/hostile) in the fuzz build (fuzz/run.sh makes
# it), at a tenth of its size and at its full size: a target whose time grows faster than its
# input shows here. Prints "<target> <input> <ms at 1/10> <ms full> <ratio>" and the load.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build/fuzz"
TENTH="$BUILD/hostile-tenth"
rm -rf "$TENTH"
python3 "$ROOT/fuzz/make_hostile_inputs.py" --scale 0.1 --out "$TENTH"
python3 "$ROOT/fuzz/make_hostile_inputs.py"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
run_ms() {
  # libFuzzer runs a file given on its command line and says how long it took; without the
  # leak check, which would run it a second time, that is one run as -timeout counts it.
  "$BUILD/fuzz/$1" -detect_leaks=0 -rss_limit_mb=2048 -timeout=120 "$2" 2>&1 | sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p'
}
for dir in "$TENTH"/*/; do
  target=$(basename "$dir")
  [ -n "${KYT_HOSTILE_ONLY:-}" ] && [[ "$target" != $KYT_HOSTILE_ONLY ]] && continue
  for input in "$dir"*; do
    name=$(basename "$input")
    tenth=$(run_ms "$target" "$input")
    full=$(run_ms "$target" "$ROOT/fuzz/hostile/$target/$name")
    ratio=$(awk -v a="${tenth:-0}" -v b="${full:-0}" 'BEGIN { if (a > 0) printf "%.1f", b / a; else print "-" }')
    echo "$target $name ${tenth:-FAILED} ${full:-FAILED} $ratio"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
