#!/usr/bin/env bash
# Checks that no source folder includes a layer above it or a feature beside it. The rule is
# the library table, cmake/KytLayers.cmake, which the build and the include guard read too:
# a folder's files belong to the deepest row holding them, and may include the files of
# their own row and of the rows it reaches through PUBLIC links, again and again down. The
# root (main.cpp) and tools/ may include any library; tests/, bench/ and fuzz/ anything;
# nothing of the client includes tools/, tests/, bench/ or fuzz/. Exit status 1 with one
# line per wrong include or row. Usage: scripts/check-layers.sh [repository root]
#
# The table itself keeps the shape of the layers, so a link added there cannot widen them:
# rows are listed lowest layer first and a row links only rows listed above it; a row
# without UI (below the user interface) links no row with UI, and a feature's data library
# (ZUD/<feature>/Data) has no UI; a feature's rows (ZUD/<feature>, ZUD/<feature>/...) reach
# no row of another feature, whatever link they reach it through, unless that row is SHARED
# (a toolkit of every feature's windows, such as ZUD/UIServices).
#
# The compiler keeps the rule too (each library sees only the include roots of what it
# links), and the include guard refuses a file reached by another path; this script also
# reads what the compiler still resolves beside the including file: "../ZUD/x.h" or
# "Controls/x.h". Every include is read the way the compiler finds it: "quoted" paths first
# beside the including file (so "../ZUD/x.h" counts as ZUD/x.h), then from the repository
# root; <angle> paths from the root. Paths outside the project folders (Qt, the standard
# library) are not the table's business.
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT"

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
awk -v filelist="$files" -v table="cmake/KytLayers.cmake" '
  BEGIN {
    while ((getline f < filelist) > 0) exists[f] = 1
    read_table()
    for (r = 1; r <= nrows; r++) reach_of(r)
  }
  # The library table: kyt_layer(<folder> <library> [UI] [MODULE] [SHARED] [PUBLIC ...]
  # [PRIVATE ...]) rows, in order; comments and other commands are skipped.
  function read_table(   text, line, k, rest, i, body, m, t, mode) {
    text = ""
    while ((getline line < table) > 0) { sub(/#.*/, "", line); text = text " " line }
    close(table)
    nrows = 0
    while ((k = index(text, "kyt_layer(")) > 0) {
      rest = substr(text, k + 10); i = index(rest, ")")
      body = substr(rest, 1, i - 1); text = substr(rest, i + 1)
      m = split(body, t, /[ \t]+/)
      nrows++; tf[nrows] = ""; tl[nrows] = ""; tui[nrows] = 0; tshared[nrows] = 0; tpub[nrows] = ""; mode = ""
      for (i = 1; i <= m; i++) {
        if (t[i] == "") continue
        if (tf[nrows] == "") { tf[nrows] = t[i]; folderRow[t[i]] = nrows; continue }
        if (tl[nrows] == "") { tl[nrows] = t[i]; libRow[t[i]] = nrows; continue }
        if (t[i] == "UI") { tui[nrows] = 1; continue }
        if (t[i] == "SHARED") { tshared[nrows] = 1; continue }
        if (t[i] == "PUBLIC" || t[i] == "PRIVATE" || t[i] == "MODULE") { mode = t[i]; continue }
        if (mode == "PUBLIC") tpub[nrows] = tpub[nrows] " " t[i]
      }
    }
  }
  # Every library a row reaches through PUBLIC links, again and again down: reach[row, lib].
  function reach_of(r,   stack, sp, cur, k, t, i) {
    sp = 0
    k = split(tpub[r], t, " ")
    for (i = 1; i <= k; i++) stack[++sp] = t[i]
    while (sp > 0) {
      cur = stack[sp--]
      if ((r, cur) in reach) continue
      reach[r, cur] = 1
      if (!(cur in libRow)) continue
      k = split(tpub[libRow[cur]], t, " ")
      for (i = 1; i <= k; i++) stack[++sp] = t[i]
    }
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
  function outside(folder) { return folder == "tools" || folder == "tests" || folder == "bench" || folder == "fuzz" }
  # The folder a file belongs to: "." for a file at the root, tools, tests, bench or fuzz, else
  # the deepest row folder holding it (ROW is set to that row); "" for none.
  function folder_of(path,   parts, k, i, dir, best) {
    ROW = 0
    if (index(path, "/") == 0) return "."
    k = split(path, parts, "/")
    if (outside(parts[1])) return parts[1]
    best = ""; dir = ""
    for (i = 1; i < k; i++) {
      dir = dir (i > 1 ? "/" : "") parts[i]
      if (dir in folderRow) { best = dir; ROW = folderRow[dir] }
    }
    return best
  }
  # The feature a row folder belongs to (ZUD/<feature> and below), "" for none.
  function feature_of(folder,   parts) {
    if (folder !~ /^ZUD\/[^\/]+/) return ""
    split(folder, parts, "/")
    return parts[2]
  }
  function allowed(from, fromRow, to, toRow) {
    if (from == "tests" || from == "bench" || from == "fuzz") return 1
    if (outside(to)) return 0
    if (from == "." || from == "tools") return 1
    if (to == ".") return 0
    return (fromRow, tl[toRow]) in reach
  }
  function why_not(from, to) {
    if (to == "program") return "only the program entry uses the application object"
    if (outside(to)) return to " is never part of the client"
    if (from ~ /^ZUD\/[^\/]+\/Data$/ && to == substr(from, 1, length(from) - 5)) return "a data library lies below its windows"
    if (feature_of(from) != "" && feature_of(to) != "" && feature_of(to) != feature_of(from)) return "another feature folder: reach it through an interface or the bus"
    return to " is above it or beside it"
  }
  {
    # file:line:text (a file name holds no colon here).
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2); lineno = rest; sub(/:.*/, "", lineno)
    text = substr(rest, length(lineno) + 2)
    line = text; sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
    quoted = substr(line, 1, 1) == "\""
    inc = substr(line, 2); sub(quoted ? "\".*$" : ">.*$", "", inc)

    from = folder_of(file); fromRow = ROW
    if (from == "") next

    # Qt modules that draw, in a library below the user interface.
    if (fromRow && !tui[fromRow] && inc ~ /^Qt(Gui|Widgets|Svg|SvgWidgets|OpenGL|OpenGLWidgets|PrintSupport|Test)($|\/)/) {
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
    # The windows of a feature show what its data library fetched: the HTTP client is called
    # below the user interface (ZUD/<feature>/Data), never from a window or a view.
    if (path == "SDK/UnitWinHTTP.h" && fromRow && tui[fromRow] && from ~ /^ZUD\//) {
      print file ":" lineno ": " from " includes " path " (requests belong in its data library, ZUD/<feature>/Data)"; bad = 1; next
    }
    to = folder_of(path); toRow = ROW
    if (to == "" || to == from) next
    if (!allowed(from, fromRow, to, toRow)) {
      print file ":" lineno ": " (from == "." ? "the root" : from) " includes " path " (" why_not(from, to) ")"; bad = 1
    }
  }
  # Why row r may not link the library lib directly, "" when it may.
  function bad_link(r, lib,   l) {
    if (!(lib in libRow)) return lib ~ /^kyt_/ ? "has no row" : ""
    l = libRow[lib]
    if (l >= r) return "order"
    if (!tui[r] && tui[l]) return "ui"
    if (feature_of(tf[r]) != "" && feature_of(tf[l]) != "" && feature_of(tf[l]) != feature_of(tf[r]) && !tshared[l]) return "feature"
    return ""
  }
  # Each row against the shape of the layers; what a row reaches through a link that its own
  # row may have must keep the feature rule too (a wrong onward link is reported at its row).
  function check_table(   r, seen, via, stack, sp, cur, why, k, t, i, l) {
    for (r = 1; r <= nrows; r++) {
      if (tui[r] && tf[r] ~ /^ZUD\/[^\/]+\/Data$/) {
        print table ": " tl[r] " (" tf[r] ") is declared UI, but " tf[r] " lies below the user interface"; bad = 1
      }
      split("", seen); split("", via); sp = 0
      k = split(tpub[r], t, " ")
      for (i = 1; i <= k; i++) { stack[++sp] = t[i]; via[t[i]] = t[i] }
      while (sp > 0) {
        cur = stack[sp--]
        if (cur in seen) continue
        seen[cur] = 1
        why = via[cur] == cur ? bad_link(r, cur) : ""
        if (why == "" && via[cur] != cur && (cur in libRow)) {
          l = libRow[cur]
          if (feature_of(tf[r]) != "" && feature_of(tf[l]) != "" && feature_of(tf[l]) != feature_of(tf[r]) && !tshared[l]) why = "feature"
        }
        if (why == "has no row") { print table ": " tl[r] " (" tf[r] ") links " cur ", which has no row"; bad = 1; continue }
        if (why == "ui") {
          print table ": " tl[r] " (" tf[r] ") links " cur " (" tf[libRow[cur]] " is the user interface, above it)"; bad = 1; continue
        }
        if (why != "") {
          print table ": " tl[r] " (" tf[r] ") " (via[cur] == cur ? "links " cur : "reaches " cur " through " via[cur]) \
            " (" why_not(tf[r], tf[libRow[cur]]) ")"; bad = 1
          continue
        }
        if (!(cur in libRow)) continue
        l = libRow[cur]
        k = split(tpub[l], t, " ")
        for (i = 1; i <= k; i++) {
          if (t[i] in seen || bad_link(l, t[i]) != "") continue
          stack[++sp] = t[i]; if (!(t[i] in via)) via[t[i]] = via[cur]
        }
      }
    }
  }
  END {
    check_table()
    exit bad
  }
' || status=1

# One handler type: a member named On... in the product's code (headers and sources, so a
# class declared in a .cpp counts too) is a TEvent or a TEventList (platform/Events.h), which
# drops a call to an object that is gone; a std::function does not. The type is read through
# its aliases: a name made by `using X = std::function<...>` or `typedef std::function<...> X`
# (or by an alias of such a name, or with `function` brought in by `using std::function` or
# `using namespace std`) counts as a std::function wherever it is used. A handler that
# answers takes an out parameter (TEvent<..., bool &>).
handlers=$(find platform SDK TCPClient ZUD program \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.inl' \
    -o -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' \) -type f 2>/dev/null | sort | perl -e '
  my (%text, @files);
  while (my $f = <STDIN>) {
    chomp $f; push @files, $f;
    local $/; open(my $h, "<", $f) or next; my $t = <$h>; close $h;
    $t =~ s{/\*.*?\*/}{ my $c = $&; $c =~ tr/\n//cd; $c }gse;   # comments out, lines kept
    $t =~ s{//[^\n]*}{}g;
    $t =~ s{"(?:[^"\\\n]|\\.)*"}{""}g;                           # and what strings hold
    $text{$f} = $t;
  }
  my $args = qr/<((?:[^<>]++|<(?-1)>)*)>/;
  # std::function however it is spelled: std::function, ::std::function, or a bare
  # function where the file brings it in.
  my $fn = qr/(?:(?:::)?\s*std\s*::\s*function)/;
  sub head { return $_[0] =~ /\busing\s+(?:namespace\s+std\b|std\s*::\s*function\b)/ ? qr/$fn|\bfunction/ : $fn; }
  my %alias;
  my $grew = 1;
  while ($grew) {
    $grew = 0;
    my $known = %alias ? join("|", map { quotemeta } sort keys %alias) : "(?!)";
    for my $f (@files) {
      my $t = $text{$f};
      my $type = qr/(?:${\ head($t)})\s*$args|(?:\w+\s*::\s*)*\b(?:$known)\b/;
      while ($t =~ /\busing\s+(\w+)\s*=\s*(?:typename\s+)?(?:const\s+)?(?:$type)\s*;/g) {
        $grew = 1 if !$alias{$1}++;
      }
      while ($t =~ /\btypedef\s+(?:const\s+)?(?:$type)\s*(\w+)\s*;/g) {
        $grew = 1 if !$alias{$+}++;
      }
    }
  }
  my $known = %alias ? join("|", map { quotemeta } sort keys %alias) : "(?!)";
  for my $f (@files) {
    my $t = $text{$f};
    while ($t =~ /(?:(?:${\ head($t)})\s*$args|(?:\w+\s*::\s*)*\b(?:$known)\b)\s*(?:const\s+)?(On[A-Z]\w*)\s*(?:[;={]|\[)/g) {
      my $name = $+; my $line = 1 + (substr($t, 0, $-[0]) =~ tr/\n//) + (substr($&, 0, index($&, $name)) =~ tr/\n//);
      print "$f:$line: $name is a std::function (handlers are TEvent or TEventList, platform/Events.h)\n";
    }
  }' || true)
if [ -n "$handlers" ]; then
  echo "$handlers"
  status=1
fi

# A feature asks the program's windows for an action through the features' links
# (ZUD/UIServices/FeatureActions.h, and the action list's hooks for the contacts window's
# keys): run an action on an element, show a global page of the main window, open an
# address, open what is marked for attention. Their message ids are posted or sent only by
# the program and by the libraries below the user interface (rows without UI in the table);
# a window library that posts one reaches another feature's window behind its back.
requests=$(find platform SDK TCPClient ZUD program \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.inl' \
    -o -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' \) -type f 2>/dev/null | sort | perl -e '
  my %ui;
  if (open(my $h, "<", "cmake/KytLayers.cmake")) {
    local $/; my $t = <$h>; close $h;
    $t =~ s/#[^\n]*//g;
    while ($t =~ /\bkyt_layer\(([^)]*)\)/g) {
      my @w = grep { length } split /\s+/, $1;
      next if @w < 2;
      $ui{$w[0]} = (grep { $_ eq "UI" } @w[2 .. $#w]) ? 1 : 0;
    }
  }
  my $ids = qr/RM_RUN_ACTION_WITH_ELEMENT|RM_SHOW_GLOBAL_FORM_WITH_ACTION|RM_RUN_URL|RM_GO_ALL_ATTANTION_ON
              |RM_TOGGLE_CONTACTS_CAPTION|RM_LOG_TIME_CHECK/x;
  while (my $f = <STDIN>) {
    chomp $f;
    next if $f =~ m{^program/};
    # The deepest row holding the file; a file in no row is not the table'"'"'s business.
    my ($row, $dir) = (undef, $f);
    while ($dir =~ s{/[^/]*$}{}) { if (exists $ui{$dir}) { $row = $dir; last } }
    next if !defined $row || !$ui{$row};
    local $/; open(my $h, "<", $f) or next; my $t = <$h>; close $h;
    $t =~ s{/\*.*?\*/}{ my $c = $&; $c =~ tr/\n//cd; $c }gse;
    $t =~ s{//[^\n]*}{}g;
    $t =~ s{"(?:[^"\\\n]|\\.)*"}{""}g;
    while ($t =~ /\b(?:PostKYTMessage|SendKYTMessage(?:CB)?)\s*\(\s*(?:::\s*)?($ids)\b/g) {
      my $line = 1 + (substr($t, 0, $-[1]) =~ tr/\n//);
      print "$f:$line: $row posts $1 (a feature asks the program through ZUD/UIServices/FeatureActions.h)\n";
    }
  }' || true)
if [ -n "$requests" ]; then
  echo "$requests"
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
