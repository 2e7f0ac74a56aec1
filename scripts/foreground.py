#!/usr/bin/env python3
"""Runs a command as the terminal's foreground job of its own: scripts/foreground.py <command> [args...]

Ctrl+C then reaches the command alone, not the make or shell that started this script, so stopping the
workstation with it is a normal end: this script ends with status 0 when Ctrl+C (SIGINT), a SIGTERM or a SIGHUP
ended the command, and with the command's own status otherwise. The command runs in a process group of its own
with or without a terminal: a SIGINT, SIGTERM or SIGHUP sent to this script (make passes a SIGTERM on to it, as
`timeout` and service managers send one) goes on to that group, and what is left of the group once the command
has ended is ended with it.
"""
import os
import signal
import sys


# The signals that stop the workstation as a normal end.
STOPS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def status_of(wait_status):
    code = os.waitstatus_to_exitcode(wait_status)
    if -code in STOPS or code - 128 in STOPS:
        return 0
    return code if code >= 0 else 128 - code


def main(argv):
    try:
        tty = os.open("/dev/tty", os.O_RDWR | os.O_CLOEXEC)
        in_foreground = os.tcgetpgrp(tty) == os.getpgrp()
    except OSError:
        tty, in_foreground = None, False
    if not in_foreground and tty is not None:
        os.close(tty)
        tty = None

    # Taking and giving back the terminal from outside the foreground would stop this process.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        if tty is not None:
            os.tcsetpgrp(tty, os.getpgrp())
            os.close(tty)
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        # Ctrl+Z would leave a stopped job that no shell knows of.
        signal.signal(signal.SIGTSTP, signal.SIG_IGN)
        os.execvp(argv[0], argv)
    try:
        os.setpgid(child, child)
        if tty is not None:
            os.tcsetpgrp(tty, child)
    except OSError:
        pass  # the child has done it already, or has ended
    # A signal sent to this process or its parent alone (make passes SIGTERM on, and waits for its children
    # after SIGINT) goes on to the command's group, so that everything it started ends with it.
    forwarded = []

    def forward(sig, _frame):
        forwarded.append(sig)
        try:
            os.killpg(child, sig)
        except OSError:
            pass  # the group has ended already

    for sig in STOPS:
        signal.signal(sig, forward)
    while True:
        try:
            _, wait_status = os.waitpid(child, 0)
            break
        except InterruptedError:
            continue
    # What the command left of its group (a child that ignores the signal, or that the command did not wait
    # for) ends with it.
    try:
        os.killpg(child, signal.SIGTERM)
    except OSError:
        pass
    if tty is not None:
        os.tcsetpgrp(tty, os.getpgrp())
    return status_of(wait_status)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: foreground.py <command> [args...]")
    sys.exit(main(sys.argv[1:]))
