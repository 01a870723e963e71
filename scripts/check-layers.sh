#!/usr/bin/env bash
# Checks that no source folder includes a folder above it: each folder may include itself
# and the folders listed for it below. A folder not listed takes the rule of its nearest
# listed parent (a new ZUD/<feature> follows ZUD). Exit status 1 with one line per wrong
# include. Usage: scripts/check-layers.sh [repository root]
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT"

# folder         may include (besides itself)        lowest layer first
RULES='
platform
platform/ui      platform
SDK              platform
SDK/ui           SDK platform platform/ui
SDK/Controls     SDK/ui SDK platform platform/ui
SDK/RichView     SDK/Controls SDK/ui SDK platform platform/ui
SDK/Tree         SDK/Controls SDK/ui SDK platform platform/ui
TCPClient        SDK platform
ZUD/Catalog      TCPClient SDK platform
ZUD/Shell/Data   ZUD/Catalog TCPClient SDK platform
ZUD/Shell        ZUD/Shell/Data ZUD/Catalog TCPClient SDK/Tree SDK/RichView SDK/Controls SDK/ui SDK platform platform/ui
ZUD              ZUD/Catalog TCPClient SDK/Tree SDK/RichView SDK/Controls SDK/ui SDK platform platform/ui
'

status=0
# One pass over every include line: file:line:#include "path".
grep -rEH --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
    platform SDK TCPClient ZUD 2>/dev/null |
awk -v rules="$RULES" '
  BEGIN {
    n = split(rules, lines, "\n")
    for (i = 1; i <= n; i++) {
      m = split(lines[i], w, /[ \t]+/)
      if (m == 0 || w[1] == "") continue
      folders[++nf] = w[1]
      allowed[w[1]] = " " w[1] " "
      for (j = 2; j <= m; j++) allowed[w[1]] = allowed[w[1]] w[j] " "
    }
  }
  # The listed folder a path belongs to (the longest listed prefix); empty when none.
  function folder_of(path,   i, best) {
    best = ""
    for (i = 1; i <= nf; i++)
      if (index(path, folders[i] "/") == 1 && length(folders[i]) > length(best)) best = folders[i]
    return best
  }
  {
    file = substr($0, 1, index($0, ":") - 1)
    inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
    from = folder_of(file); to = folder_of(inc)
    if (from == "" || to == "") next
    if (index(allowed[from], " " to " ") == 0) {
      print file ": " from " includes " inc " (" to " is above it or beside it)"; bad = 1; next
    }
    # A feature folder reaches another feature folder only through an interface or the
    # bus, never by including it.
    if (from == "ZUD" && to == "ZUD") {
      split(file, a, "/"); split(inc, b, "/")
      if (a[2] != b[2] && a[3] != "" && b[3] != "") { print file ": includes " inc " (another feature folder)"; bad = 1 }
    }
  }
  END { exit bad }
' || status=1

# The folders below the user interface use QtCore alone (their libraries link nothing
# else, but <QtGui/...> would still be found on the include path).
if grep -rEn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Qt(Gui|Widgets|Svg|OpenGL)/' \
    platform SDK TCPClient ZUD/Catalog ZUD/Shell/Data 2>/dev/null |
    grep -vE '^(platform/ui|SDK/ui|SDK/Controls|SDK/RichView|SDK/Tree)/'; then
  echo "check-layers: the lines above bring the user interface into a library below it"
  status=1
fi

[ $status -eq 0 ] && echo "check-layers: no folder includes a layer above it"
exit $status
