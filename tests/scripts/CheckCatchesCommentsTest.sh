#!/usr/bin/env bash
# The catch-and-comment check run on small trees of its own (each case writes a source and
# says which lines the check must report), and once on the real tree. ctest runs one case
# per test; "--list" prints the cases.
# Usage: CheckCatchesCommentsTest.sh CASE | --list
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=${KYT_SOURCE_DIR:-$(cd "$HERE/../.." && pwd)}
CHECK="$ROOT/scripts/check-catches-comments.py"

CASES=(empty_catches_found explained_catches_pass catch_in_text_ignored outside_product_catches_pass
       original_comments_found original_names_pass real_tree_clean)

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${CASES[@]}"
  exit 0
fi

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/ZUD/Feature" "$T/tests/Feature"

# expect FILE:LINE...: the check reports exactly these places, in order (none: it passes).
expect() {
  local got want rc=0
  got=$(python3 "$CHECK" "$T" | cut -d: -f1,2 | tr '\n' ' ') || rc=$?
  want="$* "
  [ "$*" = "" ] && want=""
  if [ "$got" != "$want" ]; then
    echo "reported: got '$got', want '$want'"
    exit 1
  fi
  if { [ -n "$want" ] && [ "$rc" != 1 ]; } || { [ -z "$want" ] && [ "$rc" != 0 ]; }; then
    echo "exit status $rc for '$want'"
    exit 1
  fi
}

# Empty bodies in every spelling: on one line, over two, typed, and a catch after another.
case_empty_catches_found() {
  cat >"$T/ZUD/Feature/Job.cpp" <<'H'
void Run()
{
    try { Work(); } catch (...) {}
    try {
        Work();
    } catch (...) {
    }
    try {
        Work();
    } catch (const EDatabaseError &) {

    } catch (const std::exception &e) {
        Log(e.what());
    }
}
H
  expect ZUD/Feature/Job.cpp:3 ZUD/Feature/Job.cpp:6 ZUD/Feature/Job.cpp:10
}

# A statement or a comment inside the block is enough.
case_explained_catches_pass() {
  cat >"$T/ZUD/Feature/Job.cpp" <<'H'
void Run()
{
    try {
        Work();
    } catch (...) {
        LogException(QStringLiteral("Run"), std::current_exception());
    }
    try {
        Work();
    } catch (...) {
        // The socket is gone already: closing it twice changes nothing.
    }
    try { Work(); } catch (...) { /* nothing was changed yet */ }
}
H
  expect
}

# "catch (...) {}" written in a string or a comment is no catch.
case_catch_in_text_ignored() {
  cat >"$T/ZUD/Feature/Text.cpp" <<'H'
// Never write catch (...) {} in this file.
const char *kSample = "try { f(); } catch (...) {}";
const char *kRaw = R"(catch (...) { })";
H
  expect
}

# Tests, tools and fuzz targets expect the failures they drop.
case_outside_product_catches_pass() {
  cat >"$T/tests/Feature/JobTest.cpp" <<'H'
void Probe()
{
    try {
        Parse("");
    } catch (const EKYTFormatError &) {
    }
}
H
  expect
}

# Comments that speak of the system this one stands in for, anywhere in the tree.
case_original_comments_found() {
  cat >"$T/ZUD/Feature/Dates.h" <<'H'
#pragma once
// Days since 1899, as the original keeps them.
int Days();
/* A stream after an original platform's model,
   with Format and the original's specifiers. */
int Stream();
int Value(); // like THE ORIGINAL
H
  cat >"$T/tests/Feature/DatesTest.cpp" <<'H'
// Written on the original system.
int Check();
H
  expect ZUD/Feature/Dates.h:2 ZUD/Feature/Dates.h:4 ZUD/Feature/Dates.h:5 ZUD/Feature/Dates.h:7 tests/Feature/DatesTest.cpp:1
}

# Names, keys and strings with "original" in them are no comment about anything.
case_original_names_pass() {
  cat >"$T/ZUD/Feature/News.cpp" <<'H'
// Reads "original_title" and the reposted item's FOriginalText.
QString Title(const QJsonObject &aInfo)
{
    const QString log = QStringLiteral("the original title is missing");
    return aInfo.value(QLatin1String("original_title")).toString() + FOriginalText + log;
}
H
  expect
}

# The tree itself keeps both rules.
case_real_tree_clean() {
  local out
  if ! out=$(python3 "$CHECK" "$ROOT"); then
    echo "$out"
    exit 1
  fi
}

c=${1:?a case name or --list}
if ! declare -F "case_$c" >/dev/null; then
  echo "no such case: $c"
  exit 2
fi
"case_$c"
