#!/usr/bin/env python3
"""Saves a screenshot of the virtual display once the window has drawn its first screen:
scripts/screenshot-when-drawn.py <file.png> <start time, seconds since the epoch> <pid of the window>

The display is looked at twice a second. A screen that is one flat colour or nearly (black before the window
maps, the window's empty background before the page paints) is blank; the first screen that is not, and that
has stopped changing (the page lays out its fonts and pictures in steps), is saved. After a limit the last
look is saved anyway, and said to be blank. Says how long the window took, counted from the start time.
"""
import os
import subprocess
import sys
import time

LIMIT_S = 120
LOOK_EVERY_S = 0.5
# A drawn screen holds text, whose smoothed edges alone give it far more colours than this.
FEWEST_COLOURS = 32
# Two looks this close (in pixels that differ by more than a little) are one settled screen.
SETTLED_PIXELS = 2000


def look(path):
    done = subprocess.run(["import", "-window", "root", path], capture_output=True)
    if done.returncode != 0:
        return 0
    counted = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True)
    return int(counted.stdout.strip() or 0) if counted.returncode == 0 else 0


def differing_pixels(a, b):
    # compare prints the count on its error stream and ends with 1 when the pictures differ.
    compared = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", a, b, "null:"],
                              capture_output=True, text=True)
    try:
        return float(compared.stderr.split()[0])
    except (IndexError, ValueError):
        return float("inf")


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def main(shot, started, app):
    begun = time.time()
    looking, previous = shot + ".look.png", shot + ".previous.png"
    drawn_at = None
    settled = False
    while time.time() - begun < LIMIT_S and alive(app):
        colours = look(looking)
        if colours >= FEWEST_COLOURS:
            if drawn_at is None:
                drawn_at = time.time()
            elif differing_pixels(previous, looking) <= SETTLED_PIXELS:
                settled = True
                break
            os.replace(looking, previous)
        else:
            drawn_at = None
        time.sleep(LOOK_EVERY_S)
    if not alive(app):
        for name in (looking, previous):
            if os.path.exists(name):
                os.remove(name)
        return 0
    last = looking if os.path.exists(looking) else previous
    if os.path.exists(last):
        os.replace(last, shot)
    for name in (looking, previous):
        if os.path.exists(name):
            os.remove(name)
    if settled:
        print(f"    Screenshot saved: {shot} (the window drew its first screen {drawn_at - started:.1f} s after "
              f"the start of make run)", flush=True)
    else:
        print(f"    The window was still blank {LIMIT_S} s after it started; the last look is saved: {shot}",
              flush=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: screenshot-when-drawn.py <file.png> <start time> <pid of the window>")
    sys.exit(main(sys.argv[1], float(sys.argv[2]), int(sys.argv[3])))
