#!/usr/bin/env python3
"""scripts/foreground.py, on a real terminal (a pseudo-terminal) and without one: a SIGINT, SIGTERM or SIGHUP sent
to it alone, or a SIGTERM sent to the make that started it (as `timeout` or a service manager sends one), ends
everything the command started, a child that the command does not wait for included; it then ends with status 0.
Usage: scripts/tests/foreground-signals.py"""
import os
import pty
import signal
import subprocess
import sys
import tempfile
import time

from marked_processes import MARK, left_after, marked, new_mark

FOREGROUND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "foreground.py")
# A command that leaves a child of its own behind unless its group is ended.
COMMAND = [sys.executable, FOREGROUND, "sh", "-c", "sleep 300 & sleep 300; wait"]
MAKEFILES = []


def start(on_terminal, through_make, mark):
    env = dict(os.environ, **{MARK: mark})
    argv = COMMAND
    if through_make:
        makefile = tempfile.NamedTemporaryFile("w", suffix=".mk", delete=False)
        makefile.write("run:\n\t" + " ".join(f"'{a}'" for a in COMMAND) + "\n")
        makefile.close()
        MAKEFILES.append(makefile.name)
        argv = ["make", "-s", "-f", makefile.name, "run"]
    if on_terminal:
        pid, fd = pty.fork()
        if pid == 0:
            os.execvpe(argv[0], argv, env)
        os.set_blocking(fd, False)
        return pid, fd
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    return process.pid, None


def run(on_terminal, through_make, sig):
    mark = new_mark()
    pid, fd = start(on_terminal, through_make, mark)
    deadline = time.time() + 10
    while len(marked(mark)) < 4 and time.time() < deadline:  # make or foreground.py, sh and two sleeps
        time.sleep(0.05)
    time.sleep(0.3)
    os.kill(pid, sig)
    status = None
    deadline = time.time() + 10
    while time.time() < deadline:
        done, wait_status = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(wait_status)
            break
        if fd is not None:
            try:
                os.read(fd, 1024)
            except OSError:
                pass
        time.sleep(0.05)
    if fd is not None:
        os.close(fd)
    return status, left_after(mark, 5)


CASES = [
    # on a terminal, through make, the signal, the status make or foreground.py ends with
    (True, False, signal.SIGINT, 0),
    (True, False, signal.SIGTERM, 0),
    (True, False, signal.SIGHUP, 0),
    (False, False, signal.SIGINT, 0),
    (False, False, signal.SIGTERM, 0),
    # make ends at once on a SIGTERM, as killed by it; what it started must end all the same.
    (True, True, signal.SIGTERM, -signal.SIGTERM),
    (False, True, signal.SIGTERM, -signal.SIGTERM),
]

failures = 0
for on_terminal, through_make, sig, expected in CASES:
    status, left = run(on_terminal, through_make, sig)
    ok = status == expected and not left
    where = ("make" if through_make else "foreground.py") + (" on a terminal" if on_terminal else " without a terminal")
    print(f"{'ok' if ok else 'FAIL'}: {sig.name} to {where}: status {status}, processes left: {left or 'none'}")
    failures += 0 if ok else 1
for name in MAKEFILES:
    os.remove(name)
sys.exit(failures)
