#!/usr/bin/env bash
# Builds the web user interface and the host of one flavour: scripts/build.sh release|test|development [app|bench|all]
# app: the application alone (what `make run` starts); bench: it and the benchmarks; all (the default):
# it, the host's tests and the benchmarks. JOBS=<n> limits the parallel compile jobs (ninja's default otherwise).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
flavor="${1:-release}"
parts="${2:-all}"
build_dir="$top/build/$flavor"
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false

case "$parts" in
  app) tests=OFF benchmarks=OFF ;;
  bench) tests=OFF benchmarks=ON ;;
  all) tests=ON benchmarks=ON ;;
  *) echo "scripts/build.sh: unknown part '$parts' (app, bench or all)" >&2; exit 2 ;;
esac

# The test flavour's interface points its outside services at the loopback stand-ins of the tests.
web_build=build
if [ "$flavor" = test ]; then web_build=build:test; fi
echo "==> Building the web user interface ($web_build)"
(cd "$top/web" && npm run "$web_build" --silent)

echo "==> Building the host ($flavor, $parts)"
build_type=RelWithDebInfo
cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DTESSARON_FLAVOR="$flavor" \
  -DTESSARON_BUILD_TESTS="$tests" -DTESSARON_BUILD_BENCHMARKS="$benchmarks" >/dev/null
ninja -C "$build_dir" ${JOBS:+-j "$JOBS"}
