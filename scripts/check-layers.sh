#!/usr/bin/env bash
# Checks that no source folder includes a folder above it: each folder may include itself
# and the folders listed for it below. A folder not listed takes the rule of its nearest
# listed parent (a new ZUD/<feature> follows ZUD/*). Exit status 1 with one line per wrong
# include. Usage: scripts/check-layers.sh [repository root]
#
# The build keeps the rule too: each library's sources find project headers only in the
# include roots of the libraries it links (cmake/KytLayers.cmake, one row per library), so a
# header of a layer above is not found, however the include is written. This script states
# the rule per folder, checks every row of that table against it (a link, or what a link
# reaches through further PUBLIC links, must be a folder the rule allows), and reads what
# the compiler still resolves beside the including file: "../ZUD/x.h" or "Controls/x.h".
#
# Every include is read the way the compiler finds it: "quoted" paths first beside the
# including file (so "../ZUD/x.h" counts as ZUD/x.h), then from the repository root;
# <angle> paths from the root. Paths outside the project folders (Qt, the standard library)
# are not the table's business.
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT"

# folder         may include (besides itself)                                 lowest layer first
# "*" stands for one folder name; "$1" in a list is the name the row's "*" stood for.
# The window services (ZUD/UIServices: base form, scaling, named actions) are the toolkit
# every feature's windows are built from, so a feature's windows may use them.
# The task list is shown in the catalogue views' list control, so the tasks windows may use
# the catalogue views too.
PRODUCT='ZUD/* ZUD/*/Data ZUD/Catalog TCPClient SDK/Windows SDK/Tree SDK/RichView SDK/Controls SDK/ui SDK platform platform/ui platform/web platform/audio'
RULES="
platform
platform/ui      platform
platform/web     platform/ui platform
platform/audio   platform
SDK              platform
SDK/ui           SDK platform platform/ui
SDK/Controls     SDK/ui SDK platform platform/ui
SDK/RichView     SDK/Controls SDK/ui SDK platform platform/ui
SDK/Tree         SDK/Controls SDK/ui SDK platform platform/ui
SDK/Windows      SDK/RichView SDK/Controls SDK/ui SDK platform platform/ui
TCPClient        SDK platform
ZUD/Catalog      TCPClient SDK platform
ZUD/*/Data       ZUD/Catalog TCPClient SDK platform
ZUD/Tasks        ZUD/Tasks/Data ZUD/CatalogViews ZUD/CatalogViews/Data ZUD/UIServices ZUD/Catalog TCPClient SDK/Windows SDK/Tree SDK/RichView SDK/Controls SDK/ui SDK platform platform/ui
ZUD/*            ZUD/\$1/Data ZUD/UIServices ZUD/Catalog TCPClient SDK/Windows SDK/Tree SDK/RichView SDK/Controls SDK/ui SDK platform platform/ui
ZUD/Telephony    ZUD/Telephony/Data ZUD/CatalogViews ZUD/CatalogViews/Data ZUD/UIServices ZUD/Catalog TCPClient SDK/Windows SDK/Tree SDK/RichView SDK/Controls SDK/ui SDK platform platform/ui
program          $PRODUCT
.                program $PRODUCT
tools            program $PRODUCT
tests
bench
fuzz
"
# The folders below the user interface: QtCore alone (their libraries link nothing else, but
# <QtGui/...> would still be found on the include path).
NO_UI='platform SDK TCPClient ZUD/Catalog ZUD/*/Data'
# Where the client's own sources live (tests, benchmarks and fuzz targets may use anything).
SCANNED=(platform SDK TCPClient ZUD program tools)

status=0
files=$(mktemp)
trap 'rm -f "$files"' EXIT
# Every file of the tree, for resolving quoted includes beside their file.
find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||' >"$files"

# One pass over every include line: file:line:#include "path" or <path>.
{
  grep -rEHn --include='*.h' --include='*.hpp' --include='*.hh' --include='*.inl' \
      --include='*.cpp' --include='*.cc' --include='*.cxx' --include='*.c' \
      '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${SCANNED[@]}" 2>/dev/null || true
  # The program entry and anything else at the root.
  for f in *.h *.hpp *.cpp *.cc *.c; do
    [ -f "$f" ] && grep -EHn '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$f"
  done || true
} |
awk -v rules="$RULES" -v noui="$NO_UI" -v filelist="$files" -v table="cmake/KytLayers.cmake" '
  BEGIN {
    while ((getline f < filelist) > 0) exists[f] = 1
    n = split(rules, lines, "\n")
    for (i = 1; i <= n; i++) {
      m = split(lines[i], w, /[ \t]+/)
      if (m == 0 || w[1] == "") continue
      pat[++np] = w[1]
      allow[np] = ""
      for (j = 2; j <= m; j++) allow[np] = allow[np] " " w[j]
    }
    nn = split(noui, noUI, /[ \t]+/)
  }
  # Folds "." and ".." out of a path; "" when it climbs above the root.
  function normal(path,   parts, k, out, depth, i) {
    k = split(path, parts, "/"); depth = 0
    for (i = 1; i <= k; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (depth == 0) return ""; depth--; continue }
      out[++depth] = parts[i]
    }
    path = ""
    for (i = 1; i <= depth; i++) path = path (i > 1 ? "/" : "") out[i]
    return path
  }
  # Whether the folder aDir (no trailing slash) matches a row pattern; the name that "*"
  # stood for goes to STAR.
  function matches(p, dir,   a, b, na, nb, i) {
    na = split(p, a, "/"); nb = split(dir, b, "/")
    if (na != nb) return 0
    STAR = ""
    for (i = 1; i <= na; i++) {
      if (a[i] == "*") { if (b[i] == "") return 0; STAR = b[i]; continue }
      if (a[i] != b[i]) return 0
    }
    return 1
  }
  # The listed folder a path belongs to (the deepest listed folder above it, a named folder
  # before a "*"); sets ROW to its row, or returns "" when none.
  function folder_of(path,   parts, k, i, j, dir, best, bestScore, score, bestRow, bestStar) {
    if (index(path, "/") == 0) { ROW = row_of_pattern("."); FSTAR = ""; return ROW ? "." : "" }
    k = split(path, parts, "/")
    best = ""; bestScore = -1; bestRow = 0
    dir = ""
    for (i = 1; i < k; i++) {
      dir = dir (i > 1 ? "/" : "") parts[i]
      for (j = 1; j <= np; j++) {
        if (pat[j] == "." || !matches(pat[j], dir)) continue
        score = i * 2 + (index(pat[j], "*") ? 0 : 1)
        if (score > bestScore) { bestScore = score; best = dir; bestRow = j; bestStar = STAR }
      }
    }
    ROW = bestRow; FSTAR = bestStar
    return best
  }
  function row_of_pattern(p,   j) { for (j = 1; j <= np; j++) if (pat[j] == p) return j; return 0 }
  function allowed(row, star, to,   list, k, i, p) {
    k = split(allow[row], list, " ")
    for (i = 1; i <= k; i++) {
      p = list[i]; gsub(/\$1/, star, p)
      if (index(p, "*") ? matches(p, to) : p == to) return 1
    }
    return 0
  }
  function below_ui(folder, row,   i) {
    for (i = 1; i <= nn; i++) if (noUI[i] != "" && pat[row] == noUI[i]) return 1
    return 0
  }
  {
    # file:line:text (a file name holds no colon here).
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2); lineno = rest; sub(/:.*/, "", lineno)
    text = substr(rest, length(lineno) + 2)
    line = text; sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
    quoted = substr(line, 1, 1) == "\""
    inc = substr(line, 2); sub(quoted ? "\".*$" : ">.*$", "", inc)

    from = folder_of(file); fromRow = ROW; fromStar = FSTAR
    if (from == "") next

    # Qt modules that draw, in a library below the user interface.
    if (below_ui(from, fromRow) && inc ~ /^Qt(Gui|Widgets|Svg|SvgWidgets|OpenGL|OpenGLWidgets|PrintSupport|Test)($|\/)/) {
      print file ":" lineno ": " from " includes " inc " (the user interface, above it)"; bad = 1; next
    }

    dir = file; sub(/\/[^\/]*$/, "", dir); if (index(file, "/") == 0) dir = ""
    path = ""
    if (quoted) {
      beside = normal(dir == "" ? inc : dir "/" inc)
      if (beside != "" && (beside in exists)) path = beside
      else if (inc ~ /^\.\.?\//) path = beside
    }
    if (path == "") path = normal(inc)
    # A bare name is a root file only when there is one (else a system header).
    if (path == "" || (index(path, "/") == 0 && !(path in exists))) next
    # The unguarded queue of the main thread belongs to platform; everyone else posts through
    # RunOnMain with a context whose end cancels the call.
    if (path == "platform/MainThreadQueue.h" && from !~ /^platform(\/|$)/) {
      print file ":" lineno ": " (from == "." ? "the root" : from) " includes " path " (private to platform: use RunOnMain)"; bad = 1; next
    }
    to = folder_of(path)
    if (to == "" || to == from) next
    if (!allowed(fromRow, fromStar, to)) {
      print file ":" lineno ": " (from == "." ? "the root" : from) " includes " path " (" why_not(from, to) ")"; bad = 1
    }
  }
  function why_not(from, to) {
    if (to == "program") return "only the program entry uses the application object"
    if (to == "tools" || to == "tests" || to == "bench" || to == "fuzz") return to " is never part of the client"
    if (from ~ /^ZUD\/[^\/]+\/Data$/ && to == substr(from, 1, length(from) - 5)) return "a data library lies below its windows"
    if (from ~ /^ZUD\// && to ~ /^ZUD\// && to != "ZUD/Catalog") return "another feature folder: reach it through an interface or the bus"
    return to " is above it or beside it"
  }
  # The library table: kyt_layer(<folder> <library> [UI] [MODULE] [PUBLIC ...] [PRIVATE ...]) rows.
  # Every library a row reaches through PUBLIC links (what its sources see) must lie in a
  # folder its rule allows, and a library below the user interface is not declared UI.
  function check_table(   text, line, rest, body, k, t, i, mode, lib, n, r, seen, stack, sp, cur, m, ln, via, from, fromRow, fromStar, to, cf, cRow, cStar) {
    text = ""
    while ((getline line < table) > 0) { sub(/#.*/, "", line); text = text " " line }
    n = 0
    while ((k = index(text, "kyt_layer(")) > 0) {
      rest = substr(text, k + 10); i = index(rest, ")")
      body = substr(rest, 1, i - 1); text = substr(rest, i + 1)
      m = split(body, t, /[ \t]+/)
      n++; tf[n] = ""; tl[n] = ""; tui[n] = 0; tpub[n] = ""; mode = ""
      for (i = 1; i <= m; i++) {
        if (t[i] == "") continue
        if (tf[n] == "") { tf[n] = t[i]; continue }
        if (tl[n] == "") { tl[n] = t[i]; libRow[t[i]] = n; continue }
        if (t[i] == "UI") { tui[n] = 1; continue }
        if (t[i] == "PUBLIC" || t[i] == "PRIVATE") { mode = t[i]; continue }
        if (mode == "PUBLIC") tpub[n] = tpub[n] " " t[i]
      }
    }
    for (r = 1; r <= n; r++) {
      from = folder_of(tf[r] "/x"); fromRow = ROW; fromStar = FSTAR
      if (from == "") continue
      if (tui[r] && below_ui(from, fromRow)) {
        print table ": " tl[r] " (" tf[r] ") is declared UI, but " tf[r] " lies below the user interface"; bad = 1
      }
      # Depth-first over PUBLIC links; via[] keeps the direct link each library came through.
      split("", seen); split("", via); sp = 0
      m = split(tpub[r], ln, " ")
      for (i = 1; i <= m; i++) { stack[++sp] = ln[i]; via[ln[i]] = ln[i] }
      while (sp > 0) {
        cur = stack[sp--]
        if (cur in seen) continue
        seen[cur] = 1
        if (!(cur in libRow)) {
          if (cur ~ /^kyt_/) { print table ": " tl[r] " (" tf[r] ") links " cur ", which has no row"; bad = 1 }
          continue
        }
        to = folder_of(tf[libRow[cur]] "/x")
        if (to != "" && to != from && !allowed(fromRow, fromStar, to)) {
          print table ": " tl[r] " (" tf[r] ") " (via[cur] == cur ? "links " cur : "reaches " cur " through " via[cur]) \
            " (" why_not(from, to) ")"; bad = 1
          continue
        }
        # On through the links its own row may have (a wrong one is reported at that row).
        cf = folder_of(tf[libRow[cur]] "/x"); cRow = ROW; cStar = FSTAR
        k = split(tpub[libRow[cur]], t, " ")
        for (i = 1; i <= k; i++) {
          if (t[i] in seen) continue
          if (cf != "" && (t[i] in libRow)) {
            to = folder_of(tf[libRow[t[i]]] "/x")
            if (to != "" && to != cf && !allowed(cRow, cStar, to)) continue
          }
          stack[++sp] = t[i]; if (!(t[i] in via)) via[t[i]] = via[cur]
        }
      }
    }
  }
  END {
    if ((getline line < table) > 0) { close(table); check_table() }
    exit bad
  }
' || status=1

# One handler type: a member named On... in a product header is a TEvent or a TEventList
# (platform/Events.h), which drops a call to an object that is gone; a std::function does not.
# A handler that answers takes an out parameter (TEvent<..., bool &>).
handlers=$(find platform SDK TCPClient ZUD program \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.inl' \) \
    -type f 2>/dev/null | sort | xargs -r perl -0777 -ne '
  my $t = $_;
  $t =~ s{//[^\n]*}{}g;
  while ($t =~ /\bstd::function\s*<((?:[^<>]++|<(?1)>)*)>\s*(On[A-Z]\w*)\s*(?:[;={]|\[)/g) {
    my $name = $2; my $line = 1 + (substr($t, 0, $-[2]) =~ tr/\n//);
    print "$ARGV:$line: $name is a std::function (handlers are TEvent or TEventList, platform/Events.h)\n";
  }' || true)
if [ -n "$handlers" ]; then
  echo "$handlers"
  status=1
fi

# Each feature has its folder: nothing but the build file at the top of ZUD.
if [ -d ZUD ]; then
  top=$(find ZUD -maxdepth 1 -type f ! -name CMakeLists.txt | sort)
  if [ -n "$top" ]; then
    echo "$top" | sed 's|$|: a file at the top of ZUD (each feature has a folder of its own)|'
    status=1
  fi
fi

[ $status -eq 0 ] && echo "check-layers: no folder includes a layer above it"
exit $status
