#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test in
# the release build (the exhaustive codec check and the 4 GiB packet included), again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the network tests under ThreadSanitizer,
# the net library's C++20 path, the release preset again with clang (the quick tests), shared
# libraries (their exports and the example consumer), the example consumer under a
# multi-config generator, and the fuzzer for a bounded time; the
# linters (scripts/lint.sh) check the sources after the release build. Each is a stage: a
# stage that fails does not stop the others, and the run ends with a line a stage
# (scripts/stages.sh) and fails if any stage did.
# WIREKIT_BUILD_ROOT moves the build folders (default: build/ in the checkout); WIREKIT_JOBS
# sets the parallelism of the builds and the tests (default 8).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${WIREKIT_BUILD_ROOT:-$PWD/build}")
# The builds keep what they fetch (the font's source for the demo's packages) in one place.
export WIREKIT_BUILD_ROOT=$root
source scripts/stages.sh
trap 'rm -rf "$_stage_results"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ctest --preset would take the preset's build folder over --test-dir, so each test
# preset's filter is given here with the folder.
run() {
  local preset=$1
  shift
  cmake --preset "$preset" -B "$root/$preset" >/dev/null
  cmake --build "$root/$preset" -j "$stage_jobs"
  stage_ctest --test-dir "$root/$preset" --output-on-failure --no-tests=error -j "$stage_jobs" "$@"
}

# The net library builds as C++23 where the compiler has it; its C++20 path, the same sources
# without resize_and_overwrite, is built and tested too: the toolkit and its quick tests.
cxx20() {
  cmake --preset release -B "$root/cxx20" -DWIREKIT_NET_CXX23=OFF -DWIREKIT_BUILD_DEMO=OFF \
    -DWIREKIT_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$root/cxx20" -j "$stage_jobs"
  stage_ctest --test-dir "$root/cxx20" --output-on-failure --no-tests=error -j "$stage_jobs" \
    -LE 'exhaustive|large|scripts'
}

# clang's warnings differ from GCC's (-Wsign-conversion among -Wconversion's): the release
# preset built with clang, and its tests less the slow demo, exhaustive and large ones.
clang_release() {
  CC=clang CXX=clang++ cmake --preset release -B "$root/clang" >/dev/null
  cmake --build "$root/clang" -j "$stage_jobs"
  stage_ctest --test-dir "$root/clang" --output-on-failure --no-tests=error -j "$stage_jobs" \
    -LE 'exhaustive|large|demo|scripts'
}

# Shared libraries: that they export the public API only, and the example consumer built
# against them through the installed package and pkg-config.
shared() {
  cmake --preset release -B "$root/shared" -DBUILD_SHARED_LIBS=ON -DWIREKIT_BUILD_DEMO=OFF \
    -DWIREKIT_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$root/shared" -j "$stage_jobs"
  stage_ctest --test-dir "$root/shared" --output-on-failure --no-tests=error -j "$stage_jobs" \
    -R '^(shared_library_exports|example_consumer)$'
}

# A multi-config generator, as Visual Studio and Xcode are: the toolkit alone, and the
# example consumer built and tested through the installed package in one configuration.
multi_config() {
  cmake -S . -B "$root/multi-config" -G "Ninja Multi-Config" -DWIREKIT_WERROR=ON \
    -DWIREKIT_BUILD_DEMO=OFF -DWIREKIT_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$root/multi-config" --config Release -j "$stage_jobs" \
    --target wirekit_net wirekit_packet
  stage_ctest --test-dir "$root/multi-config" -C Release --output-on-failure --no-tests=error \
    -L example
}

stage install-deps bash scripts/install-deps.sh
stage release run release
stage lint bash scripts/lint.sh "$root/release"
stage asan run asan -LE 'exhaustive|large|scripts'
stage tsan run tsan -L net
stage cxx20 cxx20
stage clang clang_release
stage shared shared
stage multi-config multi_config
stage fuzz run fuzz -L fuzz
stages_summary
