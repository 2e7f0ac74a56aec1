#!/usr/bin/env bash
# Builds the web user interface and the host of one flavour:
#   scripts/build.sh release|test|development [app|bench|all] [-D<host build setting>=<value>...]
# into build/<flavour> (build/$TESSARON_BUILD_NAME when that is set)
# app: the application alone (what `make run` starts); bench: it and the benchmarks; all (the default):
# it, the host's tests and the benchmarks compiled but not linked (what CI needs to know of them).
# JOBS=<n> limits the parallel compile jobs (ninja's default otherwise).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
flavor="${1:-release}"
parts="${2:-all}"
shift $(($# < 2 ? $# : 2))
build_dir="$top/build/${TESSARON_BUILD_NAME:-$flavor}"
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false

case "$parts" in
  app) tests=OFF benchmarks=OFF link_benchmarks=OFF ;;
  bench) tests=OFF benchmarks=ON link_benchmarks=ON ;;
  all) tests=ON benchmarks=ON link_benchmarks=OFF ;;
  *) echo "scripts/build.sh: unknown part '$parts' (app, bench or all)" >&2; exit 2 ;;
esac

# The test flavour's interface points its outside services at the loopback stand-ins of the tests. Each flavour
# has its own output folder, which the host embeds.
web_build=build
if [ "$flavor" = test ]; then web_build=build:test; fi
web_dist="$build_dir/web-dist"

# What the web build reads: its sources, its settings and lock file, the fixture keys of the test flavour, and
# the build settings of the environment (the names that web/vite.config.ts lets through). The interface is built
# again only when the digest of these changed.
web_inputs_digest() {
  local names
  names="$(sed -n '/^const BUILD_SETTINGS = \[/,/^\]/p' "$top/web/vite.config.ts" | grep -o '"[A-Z_]*"' | tr -d '"')"
  {
    echo "mode $web_build"
    for name in $names; do
      if [ -n "${!name:-}" ]; then printf '%s=%s\n' "$name" "${!name}"; fi
    done
    (cd "$top" && find web/src web/public web/scripts web/index.html web/package.json web/package-lock.json \
       web/tsconfig.json web/vite.config.ts host/tests/fixtures/trust/bundle.json -type f -print0 2>/dev/null;
     find web -maxdepth 1 -name '.env*' -type f -print0) | sort -z | (cd "$top" && xargs -0 sha256sum)
  } | sha256sum | cut -d' ' -f1
}
web_stamp="$web_dist.digest"
web_digest="$(web_inputs_digest)"
if [ -f "$web_dist/index.html" ] && [ "$(cat "$web_stamp" 2>/dev/null)" = "$web_digest" ]; then
  echo "==> The web user interface is up to date ($web_build)"
else
  echo "==> Building the web user interface ($web_build)"
  mkdir -p "$build_dir"
  rm -f "$web_stamp"
  (cd "$top/web" && npm run "$web_build" --silent -- --outDir "$web_dist" --logLevel warn)
  echo "$web_digest" >"$web_stamp"
fi

echo "==> Building the host ($flavor, $parts)"
build_type=RelWithDebInfo
settings=(-G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DTESSARON_FLAVOR="$flavor" -DTESSARON_WEB_DIST="$web_dist"
  -DTESSARON_BUILD_TESTS="$tests" -DTESSARON_BUILD_BENCHMARKS="$benchmarks" -DTESSARON_LINK_BENCHMARKS="$link_benchmarks"
  "$@")
# Configured once per set of settings: afterwards ninja configures again by itself when a CMakeLists.txt changed.
# New settings start from a fresh cache, so that a setting left out takes its default again.
settings_stamp="$build_dir/.configured-with"
if [ ! -f "$build_dir/build.ninja" ] || [ "$(cat "$settings_stamp" 2>/dev/null)" != "${settings[*]}" ]; then
  rm -f "$build_dir/CMakeCache.txt"
  cmake -S "$top" -B "$build_dir" "${settings[@]}" >/dev/null
  echo "${settings[*]}" >"$settings_stamp"
fi
ninja -C "$build_dir" ${JOBS:+-j "$JOBS"}
