#!/usr/bin/env python3
"""Two things a reader of the code relies on, checked over the tree.

- A caught exception is never dropped without a word: in the product code (platform, SDK,
  TCPClient, ZUD, program) a catch block holds a statement (LogException, the layer's log,
  what the failure changes) or a comment that says why nothing can be done.
- Comments say what this code does and why: none speaks of "the original" (or of an original
  platform or system), in the product code, tools, tests, benchmarks and fuzz targets alike.

Prints one line per finding (file:line: what) and exits 1 when there is any.
Usage: scripts/check-catches-comments.py [repository root]
"""
import os
import re
import sys

from cppsource import blank

PRODUCT = ["platform", "SDK", "TCPClient", "ZUD", "program"]
OTHERS = ["tools", "tests", "bench", "fuzz"]
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".ipp")
CATCH = re.compile(r"\bcatch\s*\(")
# "the original" and its kin; names and keys such as original_title or FOriginalText are not words.
ORIGINAL = re.compile(r"\bthe\s+original(?![\w])|\boriginal(?:'s|\s+(?:platform|system|class library))\b", re.I)


def sources(root, folders):
    for folder in folders:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d != "build")
            for name in sorted(filenames):
                if name.endswith(SOURCES):
                    yield os.path.join(dirpath, name)


def matching(code, i, opening, closing):
    """The index just after the bracket that closes the one at code[i]."""
    depth = 0
    for j in range(i, len(code)):
        if code[j] == opening:
            depth += 1
        elif code[j] == closing:
            depth -= 1
            if depth == 0:
                return j + 1
    return len(code)


def empty_catches(text, code):
    """Line numbers of the catch blocks with nothing inside, not even a comment."""
    found = []
    for m in CATCH.finditer(code):
        after = matching(code, m.end() - 1, "(", ")")
        k = after
        while k < len(code) and code[k].isspace():
            k += 1
        if k >= len(code) or code[k] != "{":
            continue
        end = matching(code, k, "{", "}")
        if not text[k + 1:end - 1].strip():
            found.append(text.count("\n", 0, m.start()) + 1)
    return found


def original_comments(text, spans):
    found = []
    for start, end in spans:
        for m in ORIGINAL.finditer(text, start, end):
            found.append(text.count("\n", 0, m.start()) + 1)
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    findings = []
    for folders, product in ((PRODUCT, True), (OTHERS, False)):
        for path in sources(root, folders):
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            spans = []
            code = blank(text, spans)
            rel = os.path.relpath(path, root)
            if product:
                findings += [f"{rel}:{line}: empty catch block (log what it swallows, or say why nothing can be done)"
                             for line in empty_catches(text, code)]
            findings += [f"{rel}:{line}: a comment speaks of \"the original\" (say what the code does and why)"
                         for line in sorted(set(original_comments(text, spans)))]
    for line in findings:
        print(line)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
