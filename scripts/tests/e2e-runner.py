#!/usr/bin/env python3
"""scripts/run-e2e.py on stand-in test files: files run side by side, each with a live display and a Secret
Service of its own, each file's output kept in its own folder, a failed file's output printed whole and named in
the summary, and the run's status the failure's.
Usage: scripts/tests/e2e-runner.py"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

RUNNER = Path(__file__).resolve().parent.parent / "run-e2e.py"

# Each file says where it runs, waits (within a limit) until its neighbour has started too, so that they pass only
# when run at the same time, and asks its display and its Secret Service for an answer.
SIDE = """
import {{ execFileSync }} from "node:child_process";
import {{ existsSync, writeFileSync }} from "node:fs";
import test from "node:test";
import assert from "node:assert/strict";

test("{name}", async () => {{
  writeFileSync("{meeting}/{name}", "");
  for (let i = 0; i < 600 && !existsSync("{meeting}/{other}"); i += 1) await new Promise((r) => setTimeout(r, 100));
  assert.ok(existsSync("{meeting}/{other}"), "the other file did not run beside this one");
  console.log(`where DISPLAY=${{process.env.DISPLAY}} BUS=${{process.env.DBUS_SESSION_BUS_ADDRESS}} OUT=${{process.env.TESSARON_E2E_OUTPUT}}`);
  execFileSync("xdpyinfo", {{ stdio: "ignore" }});
  execFileSync("secret-tool", ["store", "--label=probe", "probe", "{name}"], {{ input: "secret" }});
  assert.equal(execFileSync("secret-tool", ["lookup", "probe", "{name}"]).toString(), "secret");
  {tail}
}});
"""


def main():
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        (scratch / "meeting").mkdir()
        files = []
        for name, other, tail in (("left", "right", ""),
                                  ("right", "left", 'assert.fail("the planted failure");')):
            path = scratch / f"{name}.test.mjs"
            path.write_text(SIDE.format(name=name, other=other, meeting=scratch / "meeting", tail=tail))
            files.append(str(path))
        out = scratch / "out"
        run = subprocess.run([sys.executable, str(RUNNER), "--jobs", "2", "--out", str(out), *files],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
        printed = run.stdout
        check(run.returncode == 1, f"the run with a failed file ended with status {run.returncode}, not 1")
        check("ok      left.test.mjs" in printed, "the passing file is not reported as passed")
        check("FAILED  right.test.mjs" in printed and "the planted failure" in printed,
              "the failed file's output is not printed")
        check(printed.rstrip().endswith(f"right.test.mjs: {out / 'right' / 'output.txt'}"),
              "the summary does not end with the failed file")
        wheres = {}
        for name in ("left", "right"):
            output = (out / name / "output.txt").read_text(errors="replace")
            line = next((l for l in output.splitlines() if "where DISPLAY=" in l), "")
            check(line, f"{name}'s output is not in its own folder, or it did not run beside the other: {output}")
            check(f"OUT={out / name}" in line, f"{name} was not given its own output folder: {line}")
            wheres[name] = dict(part.split("=", 1) for part in line.split("where ", 1)[-1].split(" ") if "=" in part)
        if len(wheres) == 2:
            check(wheres["left"].get("DISPLAY") != wheres["right"].get("DISPLAY"), f"one display for both: {wheres}")
            check(wheres["left"].get("BUS") != wheres["right"].get("BUS"), f"one session bus for both: {wheres}")
        if run.returncode != 1 or failures:
            sys.stdout.write(printed + run.stderr)
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        return 1
    print("The end-to-end runner: side by side, a display and a Secret Service each, failures reported.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
