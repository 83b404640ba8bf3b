#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test in
# the release build (the exhaustive codec check and the 4 GiB packet included), again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the network tests under ThreadSanitizer,
# the net library's C++20 path, the release preset again with clang (the quick tests), the
# example consumer under a multi-config generator, and the fuzzer for a bounded time;
# clang-format, clang-tidy and pyflakes check the sources after the release build.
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
run tsan -L net
# The net library builds as C++23 where the compiler has it; its C++20 path, the same sources
# without resize_and_overwrite, is built and tested too: the toolkit and its quick tests.
echo "=== release, the net library as C++20"
cmake --preset release -B "$root/cxx20" -DWIREKIT_NET_CXX23=OFF -DWIREKIT_BUILD_DEMO=OFF \
  -DWIREKIT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$root/cxx20"
ctest --test-dir "$root/cxx20" --output-on-failure --no-tests=error -j 8 -LE 'exhaustive|large'
# clang's warnings differ from GCC's (-Wsign-conversion among -Wconversion's): the release
# preset built with clang, and its tests less the slow demo, exhaustive and large ones.
echo "=== release with clang"
CC=clang CXX=clang++ cmake --preset release -B "$root/clang" >/dev/null
cmake --build "$root/clang"
ctest --test-dir "$root/clang" --output-on-failure --no-tests=error -j 8 -LE 'exhaustive|large|demo'
# A multi-config generator, as Visual Studio and Xcode are: the toolkit alone, and the
# example consumer built and tested through the installed package in one configuration.
echo "=== Ninja Multi-Config"
cmake -S . -B "$root/multi-config" -G "Ninja Multi-Config" -DWIREKIT_WERROR=ON \
  -DWIREKIT_BUILD_DEMO=OFF -DWIREKIT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$root/multi-config" --config Release --target wirekit_net wirekit_packet
ctest --test-dir "$root/multi-config" -C Release --output-on-failure --no-tests=error -L example
run fuzz -L fuzz
