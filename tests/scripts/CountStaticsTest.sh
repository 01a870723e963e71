#!/usr/bin/env bash
# The static counter run on small trees of its own: each case writes one header or source
# and checks what the counter lists as "other" (state that belongs in a set). ctest runs one
# case per test; "--list" prints the cases.
# Usage: CountStaticsTest.sh CASE | --list
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=${KYT_SOURCE_DIR:-$(cd "$HERE/../.." && pwd)}
COUNT="$ROOT/scripts/count-statics.sh"

CASES=(elaborated_return_type function_pointer_parameter mutable_global_found brace_initialiser_with_call
       arrays_of_structs function_pointer_members marks_sort_but_do_not_hide)

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${CASES[@]}"
  exit 0
fi

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/ZUD/Feature"

# expect_other NAME...: the counter's "other" findings are exactly these names, in order.
expect_other() {
  local got want
  got=$(bash "$COUNT" --list --kind other "$T" | awk '$1 == "other" && ($2 == "ns" || $2 == "fn") {print $4}' | tr '\n' ' ')
  want="$* "
  [ "$*" = "" ] && want=""
  if [ "$got" != "$want" ]; then
    echo "other: got '$got', want '$want'"
    exit 1
  fi
}

# A member function whose return type names its class in place ("class TFoo *Get()") is a
# function, not a class: the members declared after it stay members.
case_elaborated_return_type() {
  cat >"$T/ZUD/Feature/View.h" <<'H'
#pragma once
class TView
{
public:
    class TForm *Form() const { return FForm; }
    struct TRow *Row() const { return nullptr; }

private:
    class TForm *FForm = nullptr;
    int FCount = 0;
};
H
  expect_other
}

# A declaration whose parameter is a pointer to a function declares no variable.
case_function_pointer_parameter() {
  cat >"$T/ZUD/Feature/Clock.h" <<'H'
#pragma once
void SetClock(double (*aClock)());
void SetHook(void (*)(int), int aValue);
H
  expect_other
}

# A mutable variable at namespace scope, beside the cases above, is still found.
case_mutable_global_found() {
  cat >"$T/ZUD/Feature/Form.cpp" <<'H'
class TView
{
public:
    class TForm *Form() const { return nullptr; }
};
namespace {
TView *gView = nullptr;
const int kLimit = 3;
} // namespace
void SetClock(double (*aClock)());
H
  expect_other gView
}

# A variable initialised in braces that call something is a variable, at namespace scope and
# in a function.
case_brace_initialiser_with_call() {
  cat >"$T/ZUD/Feature/Colors.cpp" <<'H'
#include <atomic>
namespace {
std::atomic<TColor> gAltRowColor{RGBColor(0xE4, 0xE4, 0xE4)};
QColor gFrame{MakeColor(1, Shade(2))};
const QColor kFixed{MakeColor(3)};
} // namespace
TColor Next()
{
    static std::atomic<int> counter{Start(3)};
    return counter++;
}
H
  expect_other gAltRowColor gFrame counter
}

# Arrays of structs, however they are initialised: nested braces, no '=', a struct declared
# in place, in a function.
case_arrays_of_structs() {
  cat >"$T/ZUD/Feature/Rows.cpp" <<'H'
struct TRow { int A; const char *B; };
namespace {
TRow gRows[]{{1, "a"}, {2, "b"}};
TRow gMore[] = {
    {1, "a"},
    {2, "b"},
};
struct
{
    const char *Name;
    void (*Run)(int);
} gCommands[] = {{"a", &RunA}};
const TRow kRows[] = {{1, "a"}};
} // namespace
void Fill()
{
    static TRow rows[]{{1, "x"}};
}
H
  expect_other gRows gMore gCommands rows
}

# A pointer to a function or to a member held by a class, counted where it is defined.
case_function_pointer_members() {
  cat >"$T/ZUD/Feature/Hooks.cpp" <<'H'
class THooks
{
public:
    static void (*FHook)(int);
    static int (THooks::*FMember)();
    inline static void (*FInline)(int) = nullptr;
};
void (*THooks::FHook)(int) = nullptr;
int (THooks::*THooks::FMember)() = nullptr;
H
  expect_other FInline THooks::FHook THooks::FMember
}

# A mark sorts a variable into its kind; an unknown mark leaves it "other".
case_marks_sort_but_do_not_hide() {
  cat >"$T/ZUD/Feature/Marks.cpp" <<'H'
namespace {
auto *gRecord = new std::map<void *, int>; // static: process record
std::function<int()> gClock; // static: test hook
std::vector<int> gList; // static: harmless
} // namespace
H
  expect_other gList
  local kinds
  kinds=$(bash "$COUNT" --list "$T" | awk '{print $1 ":" $4}' | grep -E ':(gRecord|gClock)$' | tr '\n' ' ')
  if [ "$kinds" != "process-record:gRecord test-hook:gClock " ]; then
    echo "kinds: got '$kinds'"
    exit 1
  fi
}

c=${1:?a case name or --list}
if ! declare -F "case_$c" >/dev/null; then
  echo "no such case: $c"
  exit 2
fi
"case_$c"
