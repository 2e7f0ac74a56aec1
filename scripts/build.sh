#!/usr/bin/env bash
# Builds the web user interface and the host of one flavour: scripts/build.sh release|test|development
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
flavor="${1:-release}"
build_dir="$top/build/$flavor"

echo "==> Building the web user interface"
(cd "$top/web" && npm run build --silent)

echo "==> Building the host ($flavor)"
build_type=RelWithDebInfo
cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DTESSARON_FLAVOR="$flavor" >/dev/null
ninja -C "$build_dir"
