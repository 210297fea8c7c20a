#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Runs one command and prints its wall time in seconds, its peak resident set size in KiB, its exit status and its
page faults (minor and major).

    measure.py LOG -- COMMAND [ARGUMENT...]

The command's standard output and standard error go to LOG. The clock starts just before the child is created and
stops when it has been reaped. The peak RSS comes from GNU time (/usr/bin/time) when it is installed: a process
forked from this interpreter would carry the interpreter's own resident pages into its peak, about 10 MiB, while one
forked from GNU time starts from about 2 MiB. Without GNU time the figure is wait4's and includes that floor.
A command still running after BENCH_TIMEOUT seconds (default 600) is killed with its process group, so a hung tool
shows up as a failed row instead of stopping the benchmark.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"


def main() -> int:
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__.strip(), file=sys.stderr)
        return 2
    log_path, command = sys.argv[1], sys.argv[3:]
    rss_file = None
    if os.access(GNU_TIME, os.X_OK):
        handle, rss_file = tempfile.mkstemp(prefix="measure-rss-")
        os.close(handle)
        command = [GNU_TIME, "-f", "%R %F %M", "-o", rss_file, "--"] + command
    try:
        with open(log_path, "wb") as log:
            start = time.perf_counter()
            try:
                child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         start_new_session=True)
            except OSError as error:
                log.write(f"cannot start {command[0]}: {error}\n".encode())
                print("0 0 127 0")
                return 0
            signal.signal(signal.SIGALRM, lambda *_: os.killpg(child.pid, signal.SIGKILL))
            signal.alarm(int(os.environ.get("BENCH_TIMEOUT", "600")))
            _, wait_status, usage = os.wait4(child.pid, 0)
            wall = time.perf_counter() - start
            signal.alarm(0)
        status = os.waitstatus_to_exitcode(wait_status)
        status = status if status >= 0 else 128 - status
        rss = usage.ru_maxrss
        faults = usage.ru_minflt + usage.ru_majflt
        if rss_file is not None:
            with open(rss_file) as f:
                words = f.read().split()
            # GNU time writes its figures last, after a line about a failed status when there is one.
            if len(words) >= 3 and all(w.isdigit() for w in words[-3:]):
                faults = int(words[-3]) + int(words[-2])
                rss = int(words[-1])
        print(f"{wall:.4f} {rss} {status} {faults}")
        return 0
    finally:
        if rss_file is not None:
            os.unlink(rss_file)


if __name__ == "__main__":
    sys.exit(main())
