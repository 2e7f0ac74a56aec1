#!/usr/bin/env bash
# Installs what is missing, builds the test flavour and runs every test: the layering checks, the scripts'
# tests, the web user interface's unit tests, the host's tests (with a real Secret Service) and the end-to-end
# tests of the real application under a virtual display. Prints the time of each stage as it ends, and all of
# them at the end.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false
build_dir="$top/build/test"
keyring="$top/host/tests/run-with-keyring.sh"
times=()
began=$SECONDS
print_times() {
  echo "==> Time of each stage"
  for line in "${times[@]}"; do echo "    $line"; done
  echo "    all: $((SECONDS - began)) s"
}
trap print_times EXIT
# stage <name> <command...>: runs one stage and notes its time.
stage() {
  local name="$1" start=$SECONDS
  shift
  echo "==> $name"
  "$@"
  times+=("$name: $((SECONDS - start)) s")
}

web_unit_tests() { (cd "$top/web" && npx vitest run); }
host_tests() {
  TESSARON_REQUIRE_KEYRING=1 "$keyring" ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
}
# Side by side, each file in its own virtual display beside its own Secret Service (scripts/run-e2e.py).
end_to_end_tests() { TESSARON_BINARY="$build_dir/bin/tessaron" python3 "$top/scripts/run-e2e.py"; }
scripts_tests() {
  bash "$top/scripts/tests/secret-service-check.sh"
  python3 "$top/scripts/tests/foreground-signals.py"
  bash "$top/scripts/tests/readme-commands.sh"
  python3 "$top/scripts/tests/e2e-runner.py"
}
window_start_test() { python3 "$top/scripts/tests/window-start.py" "$build_dir/bin/tessaron"; }
layering() {
  python3 "$top/scripts/check-layering.py"
  node "$top/web/scripts/check-layering.mjs"
  python3 "$top/scripts/tests/layering-checks.py"
}

stage "Installing what is missing" bash "$top/scripts/install-deps.sh"
stage "Building the test flavour" bash "$top/scripts/build.sh" test all
# The web unit tests run on their own, not beside the build: several of them wait on real timers, which a
# machine busy compiling stretches past their waits.
stage "Web unit tests" web_unit_tests
stage "Layering of the host and the web user interface" layering
stage "The scripts: the Secret Service check, the stop by a signal, the README's commands, the end-to-end runner" scripts_tests
stage "The window's start under a virtual display" window_start_test
stage "Host tests" host_tests
stage "End-to-end tests (real application under Xvfb and WebKitWebDriver, beside a real Secret Service)" end_to_end_tests
