#!/usr/bin/env python3
"""Counts the mutable statics of the product code and sorts what it finds.

Program-wide state belongs to a layer's service set; what may stay at file scope is a
constant table, a lock, a once-flag, a test hook or a set's current pointer. This walks every
.h/.cpp of the product folders (comments and literals blanked out, braces tracked) and lists
each non-const variable with static storage duration:
  - at namespace scope (file-static, anonymous namespace, or a global), definitions of class
    members included (`T TFoo::FBar = ...`) and `inline static` class members;
  - `static` / `thread_local` inside a function.
`const`/`constexpr` objects are not counted (a pointer to const is: the pointer can change).

Each finding gets a kind:
  lock         a mutex or read-write lock
  once         a once-flag
  set-pointer  a service set's current pointer (platform/Services.h)
  test-hook    a variable marked with a `// static: test hook` comment on its line or the
               line above (a clock, an opener, a failure switch that only tests set)
  constant     a table marked `// static: constant` (filled once, never changed after)
  per-thread   a `thread_local` marked `// static: per-thread`: the running thread's own
               object or a re-entrance guard of one thread, which no set can hold
  process-hook a variable marked `// static: process hook`: state of the hooks the process
               itself calls on any thread at any moment, with or without a set (the throw
               entry point every throw passes through, the fault-signal handler and the
               signal dispositions it installed, a signal handler's self-pipe), which may
               neither lock nor allocate
  process-record a variable marked `// static: process record`: what those hooks record for
               any thread before the first set and after the last (the live exceptions'
               stacks), which allocates and is read and written under a lock, so it is never
               touched from a signal handler
  process-wide a variable marked `// static: process-wide`: an id or count that must not
               repeat whichever set made its object (job and session numbers, tray icon ids)
  other        anything else: state that should live in a set

Usage: scripts/count-statics.sh [--list] [--kind KIND] [repository root]
Prints the total, the count per kind and per scope; --list also prints each finding.
"""
import os
import re
import sys

PRODUCT = ["platform", "SDK", "TCPClient", "ZUD", "program"]

LOCK_RE = re.compile(r"\b(std::(recursive_|shared_|timed_)?mutex|QMutex|QRecursiveMutex|QReadWriteLock|"
                     r"std::shared_timed_mutex|QBasicMutex)\b")
ONCE_RE = re.compile(r"\b(std::once_flag|QBasicAtomicInt\s+\w*[Oo]nce|Q_GLOBAL_STATIC)\b")
MARK_RE = re.compile(r"//\s*static:\s*(test hook|constant|once|lock|per-thread|process hook|process record|process-wide)")


from cppsource import blank


def top_level(s):
    """s with everything inside (), [], {} and <> of templates removed (rough)."""
    out, depth = [], 0
    for ch in s:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth = max(0, depth - 1)
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def strip_template_head(h):
    """h without a leading template<...> (nested angle brackets allowed)."""
    h = h.strip()
    while h.startswith("template"):
        i = h.find("<")
        if i < 0:
            break
        depth = 0
        for j in range(i, len(h)):
            if h[j] == "<":
                depth += 1
            elif h[j] == ">":
                depth -= 1
                if depth == 0:
                    h = h[j + 1:].strip()
                    break
        else:
            break
    return h


def brace_kind(head):
    h = " ".join(head.split())
    if re.search(r"\bnamespace\b", h) or re.match(r'^extern\s*""', h):
        return "ns"
    if re.match(r"^enum\b", strip_template_head(h)):
        return "enum"
    # "class TFoo *Get() const {": an elaborated return type, a function's body
    if re.match(r"^(typedef\s+)?(class|struct|union)\b", strip_template_head(h)) and "=" not in top_level(h) \
            and not re.search(r"\)\s*(const|noexcept|override|final|&|&&|\s)*$", h):
        return "class"
    tl = top_level(h)
    if "=" in tl.replace("==", "").replace("!=", "").replace("<=", "").replace(">=", ""):
        return "init"
    stripped = h.rstrip()
    if re.search(r"\)\s*(const|noexcept|override|final|mutable|->.*|&|&&|\s)*$", stripped) or stripped.endswith(")"):
        return "block"
    if re.search(r"^(do|else|try)$", stripped.split(" ")[-1] if stripped else ""):
        return "block"
    if stripped == "" or stripped.endswith(("{", ";", "}", ":")):
        return "block"
    if re.search(r"[\w>\]]$", stripped):
        return "init"
    return "block"


def strip_templates(s):
    out, depth = [], 0
    for ch in s:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth = max(0, depth - 1)
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def is_const(decl):
    # the members of a type defined in place ("static const struct {...} table[]") say
    # nothing of the variable's own constness
    d = strip_templates(top_level(decl.split("=")[0]))
    if re.search(r"\bconstexpr\b", d):
        return True
    toks = re.findall(r"\bconst\b|\*|&", d)
    if "const" not in toks:
        return False
    last_const = len(toks) - 1 - toks[::-1].index("const")
    return "*" not in toks[last_const + 1:]


SKIP_START = re.compile(r"^(using|typedef|template|friend|static_assert|return|goto|case|default|"
                        r"class|struct|enum|union|namespace|Q_\w+|KYT_\w+|extern\s+template|public|private|protected)\b")


def split_args(args):
    out, depth, cur = [], 0, []
    for ch in args:
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>":
            depth -= 1
        if ch == "," and depth == 0:
            out.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    out.append("".join(cur))
    return out


def var_decl(stmt):
    """The variable's name if stmt (one statement, nested parts kept) declares a variable."""
    s = " ".join(stmt.split())
    if not s or SKIP_START.match(s):
        return None
    if re.match(r"^extern\b", s) and "=" not in top_level(s):
        return None  # a declaration; the definition is counted where it is
    tl = top_level(s)
    # where the declarator ends: '=', a brace/paren initialiser
    eq = tl.find("=")
    head = tl if eq < 0 else tl[:eq]
    if "operator" in head:
        return None
    # a template's own arguments ("std::function<T()> name") are not a parameter list
    bare = strip_templates(s)
    brace, paren = bare.find("{"), bare.find("(")
    if eq < 0 and brace >= 0 and (paren < 0 or brace < paren) \
            and not re.search(r"\b(struct|class|union|enum)(\s+\w+)?\s*$", bare[:brace]):
        # "T name{Make(1)}", "T rows[]{{...}}": a brace initialiser, whatever it calls
        head = top_level(bare[:brace])
    elif eq < 0 and "(" in bare:
        # T name(args) is a function declaration unless the args are clearly values
        m = re.match(r"^(.*?)([\w:]+)\s*\((.*)\)\s*[\w\s]*$", bare)
        if not m:
            return None
        args = m.group(3).strip()
        if args == "" or args == "void":
            return None
        if any(re.search(r"[\w>*&]\s+[*&]*\w+(\s*=.*)?$", a.strip()) or re.search(r"[*&]\s*\w+$", a.strip())
               or re.search(r"\(\s*[*&]\s*\w*\s*\)\s*\(.*\)$", a.strip())  # a pointer to a function
               for a in split_args(args)):
            return None  # "Type name" parameters: a function
        head = top_level(m.group(1) + m.group(2))
    # a pointer to a function or to a member, a class member's definition included:
    # (*Name)(args), (*TFoo::FName)(args), (TFoo::*TFoo::FName)(args)
    fp = re.search(r"\(\s*(?:[\w:]*::)?\*\s*([\w:]+)\s*\)\s*\(", s.split("=")[0])
    if fp:
        return fp.group(1)
    words = re.findall(r"[~\w:]+", head)
    if len(words) < 2:
        return None  # an expression statement, not a declaration
    name = words[-1]
    if name in ("const", "constexpr", "static", "inline", "override", "final", "default", "delete", "0"):
        return None
    if "::" in name and name.split("::")[-1].startswith("~"):
        return None
    return name


def scan(path, rel, findings):
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    text = blank(raw)
    lines = raw.split("\n")
    stack = []  # kinds of the open braces
    stmt_start = 0
    i, n = 0, len(text)
    line_of = [0] * (n + 1)
    ln = 1
    for k, ch in enumerate(text):
        line_of[k] = ln
        if ch == "\n":
            ln += 1
    line_of[n] = ln

    def scope():
        if not stack:
            return "ns"
        for entry in reversed(stack):
            k = entry[0]
            if k in ("block",):
                return "fn"
            if k in ("init", "enum"):
                return "expr"
            if k == "class":
                return "class"
            if k == "ns":
                return "ns"
        return "ns"

    def record(stmt, start, where):
        s = " ".join(stmt.split())
        if where == "fn":
            m = re.match(r"^((inline|thread_local|static)\s+)+", s)
            if not m or not re.search(r"\b(static|thread_local)\b", m.group(0)):
                return
        elif where == "class":
            if not re.match(r"^((inline|static)\s+)*inline\s+static|^static\s+inline", s):
                return
        elif where != "ns":
            return
        name = var_decl(s)
        if not name or is_const(s):
            return
        line = line_of[start + (len(stmt) - len(stmt.lstrip()))]
        # the mark on its own line, or on a comment line just above (not another variable's)
        above = lines[line - 2] if line >= 2 else ""
        context = lines[line - 1] + "\n" + (above if above.lstrip().startswith("//") else "")
        mark = MARK_RE.search(context)
        if LOCK_RE.search(s):
            kind = "lock"
        elif ONCE_RE.search(s):
            kind = "once"
        elif rel == "platform/Services.h" and name == "FCurrent":
            kind = "set-pointer"
        elif mark:
            kind = {"test hook": "test-hook", "constant": "constant", "once": "once", "lock": "lock",
                    "per-thread": "per-thread", "process hook": "process-hook",
                    "process record": "process-record", "process-wide": "process-wide"}[mark.group(1)]
            if kind == "per-thread" and "thread_local" not in s:
                kind = "other"  # only a thread_local is the thread's own
        else:
            kind = "other"
        findings.append((rel, line, where if where != "class" else "ns", kind, name, s[:110]))

    while i < n:
        ch = text[i]
        if ch == "{":
            head = text[stmt_start:i]
            # the braces inside an initialiser ("T rows[]{{1, 2}}") belong to it
            kind = "init" if stack and stack[-1][0] == "init" else brace_kind(head)
            stack.append((kind, stmt_start, scope()))
            if kind in ("ns", "class", "block", "enum"):
                stmt_start = i + 1
            i += 1
        elif ch == "}":
            if stack:
                kind, start, outer = stack.pop()
                if kind in ("init",):
                    pass  # the statement goes on to its ';'
                elif kind in ("class", "enum"):
                    # "struct X {...} gX;" is a variable; keep the statement open
                    stmt_start = start
                    j = i + 1
                    m = re.match(r"\s*;", text[j:])
                    if m:
                        i = j + m.end()
                        stmt_start = i
                        continue
                    # a declarator follows
                    stack_scope = scope()
                    k = text.find(";", j)
                    decl = "struct_type " + text[j:k]
                    record(decl, j, stack_scope)
                    i = k + 1
                    stmt_start = i
                    continue
                else:
                    stmt_start = i + 1
            i += 1
        elif ch == ";":
            where = scope()
            if where in ("ns", "fn", "class"):
                record(text[stmt_start:i], stmt_start, where)
                stmt_start = i + 1
            elif where == "expr" and stack and stack[-1][0] == "block":
                stmt_start = i + 1
            i += 1
        elif ch == ":" and scope() == "class" and re.search(r"\b(public|private|protected|signals|slots)\s*$", text[stmt_start:i]):
            stmt_start = i + 1
            i += 1
        else:
            i += 1


def main():
    args = sys.argv[1:]
    listing = "--list" in args
    kind_filter = None
    if "--kind" in args:
        kind_filter = args[args.index("--kind") + 1]
        args = [a for a in args if a not in ("--kind", kind_filter)]
    args = [a for a in args if a != "--list"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    findings = []
    for top in PRODUCT:
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for fn in sorted(files):
                if fn.endswith((".h", ".cpp", ".hpp", ".ipp", ".inc")):
                    p = os.path.join(dirpath, fn)
                    scan(p, os.path.relpath(p, root), findings)
    kinds = {}
    scopes = {}
    for f in findings:
        kinds[f[3]] = kinds.get(f[3], 0) + 1
        if f[3] == "other":
            scopes[f[2]] = scopes.get(f[2], 0) + 1
    if listing:
        for rel, line, where, kind, name, s in findings:
            if kind_filter and kind != kind_filter:
                continue
            print(f"{kind:11} {where:2} {rel}:{line}: {name}    | {s}")
    print(f"mutable statics: {len(findings)}")
    for k in ("other", "set-pointer", "lock", "once", "test-hook", "constant", "per-thread", "process-hook", "process-record", "process-wide"):
        print(f"  {k}: {kinds.get(k, 0)}")
    print(f"  other at namespace scope: {scopes.get('ns', 0)}, function-local: {scopes.get('fn', 0)}")


if __name__ == "__main__":
    main()
