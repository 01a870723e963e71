#!/usr/bin/python3
# Compiler and linker launcher for scripts/measure-build.sh: runs the command and appends its
# CPU time (user + system of the command and everything it waited for: cc1plus, as, ld) to
# the file named by KYT_TIME_LOG, one line per edge: kind, CPU seconds, wall seconds, output.
import os
import sys
import time

kind, args = sys.argv[1], sys.argv[2:]
start = time.monotonic()
pid = os.fork()
if pid == 0:
    try:
        os.execvp(args[0], args)
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
wall = time.monotonic() - start
out = args[args.index("-o") + 1] if "-o" in args else "?"
log = os.environ.get("KYT_TIME_LOG")
if log:
    with open(log, "a") as f:
        f.write(f"{kind}\t{usage.ru_utime + usage.ru_stime:.2f}\t{wall:.2f}\t{out}\n")
sys.exit(os.waitstatus_to_exitcode(status))
