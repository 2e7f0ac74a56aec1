#!/usr/bin/env python3
"""Runs a command as the terminal's foreground job of its own: scripts/foreground.py <command> [args...]

Ctrl+C then reaches the command alone, not the make or shell that started this script, so stopping the
workstation with it is a normal end: this script ends with status 0 when Ctrl+C (SIGINT) or a SIGTERM ended
the command, and with the command's own status otherwise. A SIGINT or SIGTERM sent to this script goes on to the
command's process group. Without a terminal it simply runs the command.
"""
import os
import signal
import sys


def status_of(wait_status):
    code = os.waitstatus_to_exitcode(wait_status)
    if code in (-signal.SIGINT, 128 + signal.SIGINT, -signal.SIGTERM, 128 + signal.SIGTERM):
        return 0
    return code if code >= 0 else 128 - code


def main(argv):
    try:
        tty = os.open("/dev/tty", os.O_RDWR | os.O_CLOEXEC)
        in_foreground = os.tcgetpgrp(tty) == os.getpgrp()
    except OSError:
        tty, in_foreground = None, False
    if not in_foreground:
        os.execvp(argv[0], argv)

    # Taking and giving back the terminal from outside the foreground would stop this process.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(tty, os.getpgrp())
        os.close(tty)
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        # Ctrl+Z would leave a stopped job that no shell knows of.
        signal.signal(signal.SIGTSTP, signal.SIG_IGN)
        os.execvp(argv[0], argv)
    try:
        os.setpgid(child, child)
        os.tcsetpgrp(tty, child)
    except OSError:
        pass  # the child has done it already, or has ended
    # A SIGINT or SIGTERM sent to this process or its parent alone (make passes SIGTERM on, and waits for its
    # children after SIGINT) goes on to the command's group, so that everything it started ends with it.
    forwarded = []

    def forward(sig, _frame):
        forwarded.append(sig)
        try:
            os.killpg(child, sig)
        except OSError:
            pass  # the group has ended already

    signal.signal(signal.SIGINT, forward)
    signal.signal(signal.SIGTERM, forward)
    while True:
        try:
            _, wait_status = os.waitpid(child, 0)
            break
        except InterruptedError:
            continue
    if forwarded or os.WIFSIGNALED(wait_status):
        # What a stopped command left of its group (a child that ignores SIGINT) ends with it.
        try:
            os.killpg(child, signal.SIGTERM)
        except OSError:
            pass
    os.tcsetpgrp(tty, os.getpgrp())
    return status_of(wait_status)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: foreground.py <command> [args...]")
    sys.exit(main(sys.argv[1:]))
