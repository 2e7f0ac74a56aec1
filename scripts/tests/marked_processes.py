"""The processes that a test started, found by a mark in their environment, which every process they start
inherits, whatever process group or session it moves to."""
import os
import signal
import time
import uuid

MARK = "TESSARON_TEST_MARK"


def new_mark():
    return uuid.uuid4().hex


def marked(mark):
    """The processes that carry the mark and have not ended (a zombie that waits for its reaper has)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if f"{MARK}={mark}".encode() not in environ.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
        except OSError:
            continue
        found.append(int(pid))
    return found


def left_after(mark, seconds, poll=0.05):
    """The marked processes still running once they had the given time to end; each of them is killed, so that
    no test leaves one behind."""
    deadline = time.time() + seconds
    while marked(mark) and time.time() < deadline:
        time.sleep(poll)
    left = marked(mark)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return left
