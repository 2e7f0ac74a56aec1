#!/usr/bin/env python3
"""Runs a command as the terminal's foreground job of its own: scripts/foreground.py <command> [args...]

Ctrl+C then reaches the command alone, not the make or shell that started this script, so stopping the
workstation with it is a normal end: this script ends with status 0 when Ctrl+C (SIGINT) ended the
command, and with the command's own status otherwise. Without a terminal it simply runs the command.
"""
import os
import signal
import sys


def status_of(wait_status):
    code = os.waitstatus_to_exitcode(wait_status)
    if code in (-signal.SIGINT, 128 + signal.SIGINT):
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
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # in case the terminal's group is still this one
    _, wait_status = os.waitpid(child, 0)
    os.tcsetpgrp(tty, os.getpgrp())
    return status_of(wait_status)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: foreground.py <command> [args...]")
    sys.exit(main(sys.argv[1:]))
