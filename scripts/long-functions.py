#!/usr/bin/env python3
"""Lists the product functions longer than a limit (100 lines unless given), longest first.

A function's length runs from the line that names it to its closing brace. Product code is
what lies in platform, SDK, TCPClient, ZUD and program; tests, tools and benchmarks are not.
Usage: scripts/long-functions.py [limit] [folder...]
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRODUCT = ["platform", "SDK", "TCPClient", "ZUD", "program"]
NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "noexcept", "static_assert"}


from cppsource import blank as blank_comments_and_strings


def function_name(header):
    """The name of the function a block header defines, or None (a class, a namespace, an
    initializer, a lambda at file scope...)."""
    header = re.sub(r"^\s*#.*$", "", header, flags=re.M).strip()
    if not header or "(" not in header:
        return None
    if re.match(r"^(namespace|class|struct|union|enum|extern)\b", header):
        return None
    # Up to the parameter list: the first '(' at the outer level after a name.
    depth = 0
    for i, c in enumerate(header):
        if c == "<":
            depth += 1
        elif c == ">" and depth:
            depth -= 1
        elif c == "(" and depth == 0:
            m = re.search(r"([~\w:]+(?:operator\s*[^\s(]+)?)\s*$", header[:i])
            if not m:
                return None
            name = m.group(1)
            if name.split("::")[-1] in NOT_FUNCTIONS or header[:i].rstrip().endswith("="):
                return None
            return name
    return None


def scan(path):
    text = blank_comments_and_strings(open(path, encoding="utf-8", errors="replace").read())
    found = []
    # A stack of scopes: True for a scope that holds definitions (file, namespace, class).
    stack = [True]
    header_start = 0
    i = 0
    while i < len(text):
        c = text[i]
        if c == "{":
            if stack[-1]:
                header = text[header_start:i]
                name = function_name(header)
                if name:
                    # The function runs to the matching brace.
                    depth, j = 1, i + 1
                    while j < len(text) and depth:
                        depth += {"{": 1, "}": -1}.get(text[j], 0)
                        j += 1
                    name_at = header_start + header.find(name.split("::")[0]) if name.split("::")[0] in header else i
                    first = text.count("\n", 0, name_at) + 1
                    last = text.count("\n", 0, j - 1) + 1
                    found.append((last - first + 1, name, first))
                    i = j
                    header_start = j
                    continue
                stack.append(bool(re.search(r"\b(namespace|class|struct|union)\b[^=]*$|extern\s*$", header)))
            else:
                stack.append(False)
            header_start = i + 1
        elif c == "}":
            if len(stack) > 1:
                stack.pop()
            header_start = i + 1
        elif c == ";":
            header_start = i + 1
        elif c == ":" and stack[-1] and re.search(r"\b(public|private|protected|signals|slots)\s*$", text[header_start:i]):
            header_start = i + 1
        i += 1
    return found


def main():
    args = sys.argv[1:]
    limit = int(args.pop(0)) if args and args[0].isdigit() else 100
    folders = args or PRODUCT
    rows = []
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
            for f in files:
                if f.endswith((".cpp", ".h", ".ipp")):
                    path = os.path.join(dirpath, f)
                    for length, name, line in scan(path):
                        if length > limit:
                            rows.append((length, name, os.path.relpath(path, ROOT), line))
    for length, name, path, line in sorted(rows, key=lambda r: (-r[0], r[2], r[3])):
        print(f"{length:5d}  {name}  {path}:{line}")
    print(f"{len(rows)} function(s) over {limit} lines")


if __name__ == "__main__":
    main()
