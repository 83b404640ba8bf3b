#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test in
# the release build (the exhaustive codec check and the 4 GiB packet included), again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the release preset again with clang (the
# quick tests), and the fuzzer for a bounded time; clang-format, clang-tidy and pyflakes
# check the sources after the release build.
# WIREKIT_BUILD_ROOT moves the build folders (default: build/ in the checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
root=${WIREKIT_BUILD_ROOT:-$PWD/build}

bash scripts/install-deps.sh

# ctest --preset would take the preset's build folder over --test-dir, so each test
# preset's filter is given here with the folder.
run() {
  local preset=$1
  shift
  echo "=== $preset"
  cmake --preset "$preset" -B "$root/$preset" >/dev/null
  cmake --build "$root/$preset"
  ctest --test-dir "$root/$preset" --output-on-failure --no-tests=error -j 8 "$@"
}

run release
bash scripts/lint.sh "$root/release"
run asan -LE 'exhaustive|large'
# clang's warnings differ from GCC's (-Wsign-conversion among -Wconversion's): the release
# preset built with clang, and its tests less the slow demo, exhaustive and large ones.
echo "=== release with clang"
CC=clang CXX=clang++ cmake --preset release -B "$root/clang" >/dev/null
cmake --build "$root/clang"
ctest --test-dir "$root/clang" --output-on-failure --no-tests=error -j 8 -LE 'exhaustive|large|demo'
run fuzz -L fuzz
