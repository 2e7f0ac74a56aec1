#!/usr/bin/env python3
"""Runs the end-to-end test files side by side, each in a world of its own.

    python3 scripts/run-e2e.py [--jobs N] [--out DIR] [e2e/tests/<file>.test.mjs ...]

Each file runs alone in its own virtual display (an Xvfb that picks a free display number itself), beside its own
throw-away Secret Service (host/tests/run-with-keyring.sh), with its screenshots and its output under
DIR/<file>/ (TESSARON_E2E_OUTPUT); the stand-in services of the tests pick free ports. N files run at a time: by
default a third of the cores and at least two where there are two (E2E_JOBS overrides it). The longest files of
the last run start first.
Each file's output is printed whole when the file fails, and the failed files are listed at the end.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
E2E = TOP / "e2e"
KEYRING = TOP / "host" / "tests" / "run-with-keyring.sh"
SCREEN = "1600x1000x24"

running = set()
running_lock = threading.Lock()


def default_jobs():
    env = os.environ.get("E2E_JOBS")
    if env:
        return max(1, int(env))
    # The files wait on the window more than they compute: on two cores, two at a time passed every file in
    # about 10 minutes, where one at a time took about 17.
    cores = len(os.sched_getaffinity(0))
    return max(min(2, cores), cores // 3)


def start_display(log):
    """Starts an Xvfb on a display number it chooses itself (no race with another run); returns it and its number."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as reader:
        while not number.endswith(b"\n"):
            chunk = reader.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, number.decode().strip()


def end_group(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def run_file(test_file, out_dir):
    """Runs one test file; returns (passed, seconds, output file)."""
    folder = out_dir / test_file.name.removesuffix(".test.mjs")
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    output = folder / "output.txt"
    began = time.monotonic()
    with open(output, "wb") as log:
        try:
            display, number = start_display(log)
        except RuntimeError as error:
            log.write(f"{error}\n".encode())
            return False, time.monotonic() - began, output
        with running_lock:
            running.add(display)
        env = dict(os.environ, DISPLAY=f":{number}", TESSARON_E2E_OUTPUT=str(folder))
        env.pop("XAUTHORITY", None)
        try:
            test = subprocess.Popen(
                [str(KEYRING), "node", "--test", "--test-concurrency=1", "--test-reporter=spec",
                 str(test_file)],
                cwd=E2E, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True)
            with running_lock:
                running.add(test)
            code = test.wait()
            # Whatever the file left behind in its process group ends with it.
            end_group(test)
            with running_lock:
                running.discard(test)
        finally:
            end_group(display)
            with running_lock:
                running.discard(display)
    return code == 0, time.monotonic() - began, output


def end_everything(signum, _frame):
    with running_lock:
        processes = list(running)
    for process in processes:
        end_group(process)
    sys.stdout.flush()
    os._exit(128 + signum)


def main():
    parser = argparse.ArgumentParser(description="Runs the end-to-end test files side by side.")
    parser.add_argument("--jobs", type=int, default=default_jobs())
    parser.add_argument("--out", type=Path, default=TOP / "build" / "e2e")
    parser.add_argument("files", nargs="*", type=Path)
    args = parser.parse_args()

    files = [f.resolve() for f in args.files] or sorted((E2E / "tests").glob("*.test.mjs"))
    args.out.mkdir(parents=True, exist_ok=True)
    durations_file = args.out / "durations.json"
    try:
        last = json.loads(durations_file.read_text())
    except (OSError, ValueError):
        last = {}
    # The longest first, so that the last one to end does not start late; without a last run, the largest first.
    files.sort(key=lambda f: (last.get(f.name, 0), f.stat().st_size), reverse=True)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, end_everything)

    jobs = max(1, min(args.jobs, len(files)))
    print(f"{len(files)} end-to-end test files, {jobs} at a time; the output of each: {args.out}/<file>/output.txt",
          flush=True)
    queue = list(files)
    results = {}
    print_lock = threading.Lock()

    def worker():
        while True:
            with print_lock:
                if not queue:
                    return
                test_file = queue.pop(0)
            passed, seconds, output = run_file(test_file, args.out)
            with print_lock:
                results[test_file.name] = (passed, seconds, output)
                if passed:
                    print(f"ok      {test_file.name} ({seconds:.0f} s)", flush=True)
                else:
                    print(f"FAILED  {test_file.name} ({seconds:.0f} s): {output}", flush=True)
                    print(f"---- {test_file.name} ----", flush=True)
                    sys.stdout.write(output.read_text(errors="replace"))
                    print(f"---- end of {test_file.name} ----", flush=True)

    threads = [threading.Thread(target=worker) for _ in range(jobs)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    last.update({name: round(seconds, 1) for name, (_, seconds, _) in results.items()})
    temporary = durations_file.with_suffix(".tmp")
    temporary.write_text(json.dumps(last, indent=1, sort_keys=True))
    os.replace(temporary, durations_file)

    failed = sorted(name for name, (passed, _, _) in results.items() if not passed)
    print(f"{len(results) - len(failed)} of {len(results)} end-to-end test files passed; "
          f"screenshots under {args.out}/<file>/", flush=True)
    if failed:
        print("Failed:", flush=True)
        for name in failed:
            print(f"    {name}: {results[name][2]}", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
