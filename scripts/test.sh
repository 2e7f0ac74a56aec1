#!/usr/bin/env bash
# Installs what is missing, builds the test flavour and runs every test: the web user interface's unit
# tests, the host's tests (with a real Secret Service) and the end-to-end tests of the real application
# under a virtual display.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" test all
build_dir="$top/build/test"

echo "==> Layering of the host and the web user interface"
python3 "$top/scripts/check-layering.py"
node "$top/web/scripts/check-layering.mjs"
python3 "$top/scripts/tests/layering-checks.py"

echo "==> The Secret Service check of make run, and its stop by SIGINT or SIGTERM"
bash "$top/scripts/tests/secret-service-check.sh"
python3 "$top/scripts/tests/foreground-signals.py"

echo "==> Web unit tests"
(cd "$top/web" && npx vitest run)

echo "==> Host tests"
export TESSARON_REQUIRE_KEYRING=1
keyring="$top/host/tests/run-with-keyring.sh"
if [ -x "$keyring" ]; then
  "$keyring" ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
else
  ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
fi

echo "==> End-to-end tests (real application under Xvfb and WebKitWebDriver, beside a real Secret Service)"
rm -rf "$top/e2e/artifacts"
TESSARON_BINARY="$build_dir/bin/tessaron" "$keyring" \
  xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "cd '$top/e2e' && node --test --test-concurrency=1 tests/"
echo "Screenshots of the end-to-end run: $top/e2e/artifacts/"
