#!/usr/bin/env python3
"""The window's start under a virtual display, as `make run` starts it without one (scripts/start-window.sh):
the screenshot is saved once the page has drawn (it is not blank) and says how long that took; the terminal
shows no line of the session bus or of the accessibility bus; a SIGTERM (as `timeout 20 make run` sends) ends the
window, the virtual display and the bus, leaving no process behind. Once without a session bus of the caller
(the window then has one of its own) and once beside one whose lines the terminal shows.
Usage: scripts/tests/window-start.py <tessaron binary>"""
import os
import signal
import subprocess
import sys
import tempfile
import time

from marked_processes import MARK, left_after, new_mark

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
START = os.path.join(TOP, "scripts", "start-window.sh")
DRAWN_WITHIN_S = 300  # far past any start, on a loaded machine too: the script's own limit ends it before
# What a bus says on the terminal: its start-up complaints and the activation of the accessibility bus. The
# caller's own bus has said its start-up complaints before the script starts; only asking it for the
# accessibility bus is the script's doing.
OWN_BUS_LINES = ("dbus-daemon", "Failed to set fd limit", "org.a11y", "Activating service", "AT-SPI")
CALLER_BUS_LINES = ("org.a11y", "AT-SPI")


def colours(png):
    counted = subprocess.run(["convert", png, "-format", "%k", "info:"], capture_output=True, text=True)
    return int(counted.stdout.strip() or 0) if counted.returncode == 0 else 0


def run(binary, own_bus, folder):
    mark = new_mark()
    shot = os.path.join(folder, f"window-{'own' if own_bus else 'caller'}-bus.png")
    env = dict(os.environ, **{MARK: mark, "TESSARON_SCREENSHOT": shot, "HOME": folder})
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    bus, bus_log = None, os.path.join(folder, "caller-bus.log")
    if not own_bus:
        # The caller's bus, whose lines would reach the terminal; the test reads them from its log.
        with open(bus_log, "w") as log:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"],
                                   stdout=subprocess.PIPE, stderr=log, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    process = subprocess.Popen(["bash", START, binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, start_new_session=True)
    lines = []
    deadline = time.time() + DRAWN_WITHIN_S
    while time.time() < deadline:
        line = process.stdout.readline()
        if not line:
            break
        lines.append(line.rstrip("\n"))
        if "Screenshot saved" in line or "still blank" in line:
            break
    time.sleep(1)  # lines that come after the first screen, such as an accessibility bus asked for late
    os.kill(process.pid, signal.SIGTERM)
    try:
        rest, _ = process.communicate(timeout=20)
        lines += rest.splitlines()
    except subprocess.TimeoutExpired:
        process.kill()
        lines.append("(the script did not end within 20 s of the SIGTERM)")
    left = left_after(mark, 10, poll=0.1)
    if bus is not None:
        bus.terminate()
        bus.wait()
        with open(bus_log) as log:
            lines += log.read().splitlines()
    problems = []
    if not any("Screenshot saved" in line and "drew its first screen" in line for line in lines):
        problems.append("no screenshot of a drawn screen was saved")
    elif colours(shot) < 32:
        problems.append(f"the screenshot {shot} is blank")
    bus_lines = OWN_BUS_LINES if own_bus else CALLER_BUS_LINES
    problems += [f"a bus line on the terminal: {line}" for line in lines if any(p in line for p in bus_lines)]
    if process.returncode != 0:
        problems.append(f"the script ended with {process.returncode}")
    if left:
        problems.append(f"processes left after the SIGTERM: {left}")
    return problems, lines


def main(binary):
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for own_bus in (True, False):
            problems, lines = run(binary, own_bus, folder)
            what = "without a session bus of the caller" if own_bus else "beside the caller's session bus"
            if problems:
                failures += 1
                print(f"FAIL: the window's start {what}: " + "; ".join(problems))
                print("    " + "\n    ".join(lines))
            else:
                print(f"ok: the window's start {what}: " + next(l.strip() for l in lines if "Screenshot saved" in l))
    return failures


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: window-start.py <tessaron binary>")
    sys.exit(main(sys.argv[1]))
