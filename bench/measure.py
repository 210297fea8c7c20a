#!/usr/bin/python3
"""Runs one command and prints its wall time in seconds, its peak resident set size in KiB and its exit status.

    measure.py LOG -- COMMAND [ARGUMENT...]

The command's standard output and standard error go to LOG. The clock starts just before the child is created and
stops when it has been reaped; the peak RSS is the child's own (ru_maxrss of wait4), so the interpreter running this
script is not counted.
"""
import os
import subprocess
import sys
import time


def main() -> int:
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__.strip(), file=sys.stderr)
        return 2
    log_path, command = sys.argv[1], sys.argv[3:]
    with open(log_path, "wb") as log:
        start = time.perf_counter()
        try:
            child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        except OSError as error:
            log.write(f"cannot start {command[0]}: {error}\n".encode())
            print("0 0 127")
            return 0
        _, wait_status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(wait_status)
    status = child.returncode if child.returncode >= 0 else 128 - child.returncode
    print(f"{wall:.4f} {usage.ru_maxrss} {status}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
