#!/usr/bin/env bash
# Counts the mutable statics of the product code (platform, SDK, TCPClient, ZUD, program) and
# sorts them: what may stay (locks, once-flags, test hooks, marked constant tables, the sets'
# current pointers, marked per-thread objects and process hooks) and the rest ("other"),
# which belongs in a layer's service set.
# Usage: scripts/count-statics.sh [--list] [--kind KIND] [repository root]
exec python3 "$(dirname "$0")/count-statics.py" "$@"
