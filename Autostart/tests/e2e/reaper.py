"""Runs a command and collects, as they finish, the orphans it leaves.

    python3 -B reaper.py COMMAND [ARG...]

The started shells' commands outlive the shells, are orphaned and stay
zombies, counting against their user's process limit, until someone waits
for them; the machine's init may do that only every few seconds. As their
subreaper this process waits for each at once. It ends with the command's
exit status as soon as the command has ended.
"""

import ctypes
import os
import sys

PR_SET_CHILD_SUBREAPER = 36


def main():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"reaper: not a subreaper: {os.strerror(ctypes.get_errno())}")
    command = os.fork()
    if command == 0:
        try:
            os.execvp(sys.argv[1], sys.argv[1:])
        finally:
            os._exit(127)
    while True:
        pid, status = os.wait()
        if pid == command:
            sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
