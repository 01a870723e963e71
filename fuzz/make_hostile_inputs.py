#!/usr/bin/env python3
"""Writes the large hostile inputs of the fuzz targets: shapes a peer or a server can send
in one piece (deep quotes, floods of brackets and tabs, one long line, a listing of many
responses, a long share path, a history answer of many messages).

    fuzz/make_hostile_inputs.py [--scale S] [--out DIR]

Without --out the files go to fuzz/hostile/<target>/, where they are kept: the test build
replays them with each target's corpus, and fuzz/run.sh runs them once before it fuzzes (a
single input of megabytes takes longer than the fuzzing timeout allows one run in the
instrumented build, so they are not among the inputs the fuzzer starts from). --scale 0.1
makes each a tenth of its size, to see that a target's time grows with the size and no
faster (fuzz/time_hostile.sh runs both).
"""
import argparse
import os
import struct


def bbcode_shapes(scale):
    n = lambda count: max(1, int(count * scale))
    deep = n(100000)
    line = (b"abcdefghijklmnopqrstuvwxyz0123456789" * (n(5 * 1024 * 1024) // 36 + 1))[: n(5 * 1024 * 1024)]
    return {
        "hostile_quote_100k_deep": b"[quote]" * deep + b"x" + b"[/quote]" * deep,
        "hostile_brackets_1m": b"[" * n(1000000),
        "hostile_brackets_3m": b"[" * n(3000000),
        "hostile_tabs_3m": b"\t" * n(3000000),
        "hostile_line_5mb": line,
    }


def dav_listing(scale):
    # 100,000 responses of 128 bytes each: 12.8 MB.
    count = max(1, int(100000 * scale))
    head = b'<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">'
    parts = [head, b"<D:response><D:href>/dav/a/</D:href></D:response>"]
    for i in range(count):
        start = b"<D:response><D:href>/dav/a/f%07d" % i
        end = b"</D:href></D:response>"
        parts.append(start + b"x" * (128 - len(start) - len(end)) + end)
    parts.append(b"</D:multistatus>")
    return b"".join(parts)


def share_paths(scale):
    size = max(16, int(1024 * 1024 * scale))
    settings = (b"\n<allow_root_folder>on</allow_root_folder><root_prefix>\\\\canon\\pub\\</root_prefix>"
                b"<root_folder>\\\\srv\\share</root_folder><alter_name_count>1</alter_name_count>"
                b"<alter_name_0>https://dav/pub/</alter_name_0>")
    unc = b"\\\\srv\\share\\" + (b"abc\\" * (size // 4))
    web = b"https://dav/pub/" + (b"a/../b/%2e%2e/" * (size // 14))
    return {
        "hostile_share_path_1mb": unc + settings,
        "hostile_webdav_path_1mb": web + settings,
    }


def history_answer(scale):
    # Plain messages (type 4): a length word, a head of six words, the text.
    count = max(1, int(200000 * scale))
    text = "привет".encode("utf-8")
    out = bytearray()
    for i in range(count):
        out += struct.pack("<7I", 24 + len(text), 7, i + 1, 2002, 4, 0x6553F101 + i, 1001) + text
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--out", default=os.path.join(here, "hostile"))
    args = parser.parse_args()
    files = {}
    for target in ("bbcode_fuzz", "bbcode_items_fuzz"):
        for name, data in bbcode_shapes(args.scale).items():
            files[(target, name)] = data
    files[("dav_multistatus_fuzz", "hostile_responses_100k")] = dav_listing(args.scale)
    for name, data in share_paths(args.scale).items():
        files[("public_roots_fuzz", name)] = data
    files[("history_answer_fuzz", "hostile_messages_200k")] = history_answer(args.scale)
    for (target, name), data in files.items():
        folder = os.path.join(args.out, target)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
