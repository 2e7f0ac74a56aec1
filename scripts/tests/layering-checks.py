#!/usr/bin/env python3
"""The layering checks themselves: each runs on a copy of this checkout's sources, which it passes, and then on the
copy with one planted include, which it must refuse, naming the file.
Usage: scripts/tests/layering-checks.py"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

TOP = pathlib.Path(__file__).resolve().parent.parent.parent

# (what, the file that gets the line, the planted line, a text the refusal must hold). A file that does not exist
# is created with the line alone.
HOST_CASES = [
    ("a header of common/ that reaches up into secure_storage/", "src/common/result.h",
     '#include "secure_storage/key_vault.h"', "runs up"),
    ("the workspace folder commands reaching sideways into a subsystem", "src/commands/files/file_commands.cpp",
     '#include "repositories/repository_commands.h"', "runs sideways"),
    ("the dispatcher reaching up to the start routine", "src/dispatcher.cpp", '#include "lib.h"', "runs up"),
    ("a folder that stands on no floor", "src/planted/planted.cpp", '#include "common/result.h"', "no floor"),
]
WEB_CASES = [
    ("two modules that name each other's types", "lib/matter/legacy-port.ts",
     'import type { WorkstationServices } from "./services";', "a circle of imports"),
    ("the shell importing the start-up, which loads the shell lazily", "components/workstation/shell/views.tsx",
     'import { UpdateSplash } from "../startup";', "a circle of imports"),
    ("a module that imports itself", "lib/planted.ts", 'import type { Planted } from "./planted";', "a circle"),
]


def run(command: list[str]) -> subprocess.CompletedProcess:
    return subprocess.run(command, capture_output=True, text=True, check=False)


def try_cases(name: str, root: pathlib.Path, command: list[str], cases) -> int:
    failures = 0
    clean = run(command)
    if clean.returncode != 0:
        print(f"FAIL: {name}: the copy of this checkout is refused:\n{clean.stdout}{clean.stderr}")
        failures += 1
    for what, relative, line, reason in cases:
        path = root / relative
        before = path.read_text() if path.exists() else None
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text((before or "") + line + "\n")
        result = run(command)
        said = result.stdout + result.stderr
        planted = pathlib.PurePath(relative).name
        if result.returncode != 1 or planted not in said or reason not in said:
            print(f"FAIL: {name}: {what}: status {result.returncode}, wanted 1 naming {planted} ({reason}):\n{said}")
            failures += 1
        else:
            print(f"ok: {name} refuses {what}")
        if before is None:
            path.unlink()
        else:
            path.write_text(before)
    return failures


def main() -> int:
    with tempfile.TemporaryDirectory() as scratch:
        host = pathlib.Path(scratch) / "host"
        for part in ("src", "config"):
            shutil.copytree(TOP / "host" / part, host / part)
        web = pathlib.Path(scratch) / "web-src"
        shutil.copytree(TOP / "web" / "src", web)
        failures = try_cases("host layering", host,
                             [sys.executable, str(TOP / "scripts/check-layering.py"), str(host)], HOST_CASES)
        failures += try_cases("web layering", web,
                              ["node", str(TOP / "web/scripts/check-layering.mjs"), str(web)], WEB_CASES)
    if failures:
        print(f"{failures} layering check case(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
