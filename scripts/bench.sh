#!/usr/bin/env bash
# Builds the release flavour and runs the benchmarks that need no test set-up.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" release
echo "==> Start-up and idle memory against a minimal WebKitGTK window"
xvfb-run -a -s "-screen 0 1600x1000x24" python3 "$top/scripts/bench-startup.py" "$top/build/release"
