#!/usr/bin/env python3
"""scripts/foreground.py on a real terminal (a pseudo-terminal): a SIGINT or SIGTERM sent to it alone ends the
command's whole process group, a child of the command included, and it then ends with status 0.
Usage: scripts/tests/foreground-signals.py"""
import os
import pty
import signal
import subprocess
import sys
import time

FOREGROUND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "foreground.py")


def group_of(pid):
    for _ in range(100):
        found = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
        if found:
            return int(found[0])
        time.sleep(0.05)
    raise AssertionError("the command did not start")


def alive(group):
    """Whether a process of the group still runs (a zombie that waits for its reaper has ended)."""
    listed = subprocess.run(["ps", "-e", "-o", "pgid=,stat="], capture_output=True, text=True).stdout.splitlines()
    return any(line.split()[0] == str(group) and not line.split()[1].startswith("Z") for line in listed if line.strip())


def run(sig):
    pid, fd = pty.fork()
    if pid == 0:
        # A command that leaves a child of its own behind unless its group is ended.
        os.execvp(sys.executable, [sys.executable, FOREGROUND, "sh", "-c", "sleep 300 & sleep 300; wait"])
    os.set_blocking(fd, False)
    command = group_of(pid)
    time.sleep(0.3)
    os.kill(pid, sig)
    deadline = time.time() + 10
    status = None
    while time.time() < deadline:
        done, wait_status = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(wait_status)
            break
        try:
            os.read(fd, 1024)
        except OSError:
            pass
        time.sleep(0.05)
    os.close(fd)
    time.sleep(0.2)
    left = alive(command)
    if left:
        os.killpg(command, signal.SIGKILL)
    return status, left


failures = 0
for sig in (signal.SIGINT, signal.SIGTERM):
    status, left = run(sig)
    ok = status == 0 and not left
    print(f"{'ok' if ok else 'FAIL'}: {sig.name} to foreground.py alone: status {status}, processes left: {left}")
    failures += 0 if ok else 1
sys.exit(failures)
