#!/usr/bin/env python3
"""Start-up time and idle memory of the workstation against a minimal WebKitGTK window that loads the
same page from the same scheme. Runs both programs alternately under one virtual display, ten times each
after one unmeasured launch of each (what a first launch starts on the session bus, its accessibility bus
say, then runs for both), and reports the medians and their ratios.

  start-up: from exec until the program reports that the page has loaded
  memory:   PSS of the program and every process it started, after 3 s of idle

Usage: scripts/bench-startup.py <build dir>
Run it inside a display and, as a desktop has, a session bus with a Secret Service (what scripts/bench.sh does):
  xvfb-run -a host/tests/run-with-keyring.sh python3 scripts/bench-startup.py build/release
"""
import os
import select
import signal
import statistics
import subprocess
import sys
import time

RUNS = 10
IDLE_SECONDS = 3.0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(command):
    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    loaded = None
    buffer = b""
    deadline = start + 30
    while loaded is None and time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.5)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            buffer += chunk
            if b"Page loaded" in buffer:
                loaded = time.monotonic() - start
    if loaded is None:
        os.killpg(proc.pid, signal.SIGKILL)
        raise RuntimeError(f"{command[0]} did not report a loaded page")
    time.sleep(IDLE_SECONDS)
    memory = sum(pss_kib(p) for p in descendants(proc.pid))
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    return loaded, memory


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    programs = {
        "tessaron": [os.path.join(build, "bin", "tessaron")],
        "minimal window": [os.path.join(build, "bin", "minimal_window")],
    }
    results = {name: {"start": [], "memory": []} for name in programs}
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("note: no session bus (a desktop has one): run this under host/tests/run-with-keyring.sh", file=sys.stderr)
    for command in programs.values():
        measure(command)
    for run in range(RUNS):
        for name, command in programs.items():
            start, memory = measure(command)
            results[name]["start"].append(start)
            results[name]["memory"].append(memory)
        print(f"run {run + 1}/{RUNS} done", file=sys.stderr)
    median = {name: {k: statistics.median(v) for k, v in r.items()} for name, r in results.items()}
    for name, m in median.items():
        print(f"{name:15s} start-up {m['start'] * 1000:7.0f} ms   idle PSS {m['memory'] / 1024:7.1f} MiB")
    start_ratio = median["tessaron"]["start"] / median["minimal window"]["start"]
    memory_ratio = median["tessaron"]["memory"] / median["minimal window"]["memory"]
    print(f"start-up ratio {start_ratio:.2f} (goal <= 1.10)   memory ratio {memory_ratio:.2f} (goal <= 1.20)")


if __name__ == "__main__":
    main()
