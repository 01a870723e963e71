#!/usr/bin/env python3
"""Runs one compile of a client library and refuses what it included from a layer it may not see.

The include roots of a library (cmake/KytCommon.cmake, kyt_library) hide the headers of the
layers above it, but a compiler still finds a file by any path that reaches it: relative to
the including file ("../ZUD/x.h", also through a macro or a relay header), relative to an
include root ("../kyt_sdk/SDK/x.h"), or through a symbolic link in the folder. So after the
compile this reads the dependency file the compiler wrote and follows every path to the real
file: a file of the repository belongs to the library whose folder holds it (the deepest row
of cmake/KytLayers.cmake), and that library must be the compiled one or one it reaches
through PUBLIC links. Otherwise the object and the dependency file are removed and the
compile fails, naming the include. Files outside the repository (Qt, the standard library)
and files the build generates are not the table's business.

Usage (the compiler launcher of each client library, set by kyt_include_guard):
  include-guard.py --table FILE --root DIR --build DIR --reach LIB [--own DIR]... -- COMMAND...
FILE has one line per row: folder library public-library...
"""
import os
import subprocess
import sys


def parse_args(argv):
    opts = {"own": []}
    i = 0
    while i < len(argv) and argv[i] != "--":
        key = argv[i][2:]
        if key == "own":
            opts["own"].append(argv[i + 1])
        else:
            opts[key] = argv[i + 1]
        i += 2
    return opts, argv[i + 1:]


def depfile_of(cmd):
    for i, a in enumerate(cmd):
        if a == "-MF" and i + 1 < len(cmd):
            return cmd[i + 1]
        if a.startswith("-MF") and len(a) > 3:
            return a[3:]
    return None


def output_of(cmd):
    for i, a in enumerate(cmd):
        if a == "-o" and i + 1 < len(cmd):
            return cmd[i + 1]
    return None


def read_deps(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read().replace("\\\n", " ")
    deps = []
    for line in text.splitlines():
        if ":" not in line:
            continue
        # "target: dep dep ..." (a colon of a Windows drive does not occur here)
        rest = line.split(": ", 1)[1] if ": " in line else line.split(":", 1)[1]
        cur, k = [], 0
        while k < len(rest):
            ch = rest[k]
            if ch == "\\" and k + 1 < len(rest) and rest[k + 1] == " ":
                cur.append(" ")
                k += 2
                continue
            if ch.isspace():
                if cur:
                    deps.append("".join(cur))
                    cur = []
            else:
                cur.append(ch)
            k += 1
        if cur:
            deps.append("".join(cur))
    return deps


def under(path, folder):
    return path == folder or path.startswith(folder + os.sep)


def main():
    opts, cmd = parse_args(sys.argv[1:])
    rc = subprocess.call(cmd)
    if rc != 0:
        return rc
    dep = depfile_of(cmd)
    if not dep or not os.path.exists(dep):
        return 0
    root = os.path.realpath(opts["root"])
    build = os.path.realpath(opts["build"])
    rows, public = {}, {}
    with open(opts["table"], encoding="utf-8") as f:
        for line in f:
            w = line.split()
            if len(w) >= 2:
                rows[w[0]] = w[1]
                public[w[1]] = w[2:]
    reach, stack = set(), [opts["reach"]]
    while stack:
        lib = stack.pop()
        if lib in reach:
            continue
        reach.add(lib)
        stack.extend(public.get(lib, []))
    own = [os.path.realpath(d) for d in opts["own"]] + [os.path.join(root, "cmake")]
    bad = []
    for d in read_deps(dep):
        real = os.path.realpath(d)
        if not under(real, root) or under(real, build):
            continue  # a system header, or one the build generated
        if any(under(real, o) for o in own):
            continue
        rel = os.path.relpath(real, root)
        owner, depth = None, -1
        for folder, lib in rows.items():
            if (rel.startswith(folder + "/") or folder == ".") and folder.count("/") > depth:
                owner, depth = lib, folder.count("/")
        if owner in reach:
            continue
        why = f"{owner}, which {opts['reach']} does not reach (cmake/KytLayers.cmake)" if owner \
            else "no library's folder"
        shown = d if os.path.normpath(d) == rel else f"{d} = {rel}"
        bad.append(f"include-guard: {shown}: a file of {why}")
    if not bad:
        return 0
    src = cmd[-1] if cmd else "?"
    for a in cmd:
        if a.endswith((".cpp", ".cxx", ".cc", ".c")) and not a.startswith("-"):
            src = a
    print(f"{src}: includes a file of a layer it may not see", file=sys.stderr)
    for b in sorted(set(bad)):
        print(b, file=sys.stderr)
    for f in (output_of(cmd), dep):
        if f and os.path.exists(f):
            os.remove(f)
    return 1


if __name__ == "__main__":
    sys.exit(main())
