#!/usr/bin/env bash
# The static counter run on small trees of its own: each case writes one header or source
# and checks what the counter lists as "other" (state that belongs in a set). ctest runs one
# case per test; "--list" prints the cases.
# Usage: CountStaticsTest.sh CASE | --list
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=${KYT_SOURCE_DIR:-$(cd "$HERE/../.." && pwd)}
COUNT="$ROOT/scripts/count-statics.sh"

CASES=(elaborated_return_type function_pointer_parameter mutable_global_found)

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

c=${1:?a case name or --list}
if ! declare -F "case_$c" >/dev/null; then
  echo "no such case: $c"
  exit 2
fi
"case_$c"
