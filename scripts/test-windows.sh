#!/usr/bin/env bash
# The Windows test command: installs what is missing (mingw-w64, Wine, GoogleTest sources),
# builds the demo's libraries from Debian's sources (scripts/windows-libs.sh, cached in the
# build root), cross-builds the toolkit, its tests, the example and the demo as 32-bit Windows
# programs (preset mingw) and runs them all under Wine with ctest, the exhaustive codec check
# included. If the demo's sources cannot be had, its tests are reported skipped, with the
# reason, and the rest run. The Wine prefix lives in the build folder; nothing is left running
# afterwards.
# WIREKIT_BUILD_ROOT moves the build folder (default: build/ in the checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
root=${WIREKIT_BUILD_ROOT:-$PWD/build}
# The build keeps what it fetches (the font's source for the ZIP) there too.
export WIREKIT_BUILD_ROOT=$root
build=$root/mingw
# The prefix that the toolchain file gives the emulator: wine-prefix in the build folder.
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all

bash scripts/install-deps.sh --windows

# One Wine server kept up for every test program: without it each program that starts
# alone pays for a new server and Wine's services. Stopped on the way out, whatever happens.
# Wine's desktop process takes the display of whichever program first starts it and serves
# every window after it: so that it is never one that a test stops (each demo test runs on an
# Xvfb of its own), nor none, which leaves every later window without a display, the run has
# a display of its own from the start.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
source scripts/xvfb.sh
start_xvfb "$(mktemp -d)"
wineserver -p
trap 'wineserver -k 2>/dev/null || true; _stop_xvfb' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Test discovery gives a program 5 s, less than Wine takes to make a new prefix, so the
# prefix is made first, while the libraries and the programs build.
bash cmake/wine-emulator.sh "$WINEPREFIX" cmd /c exit 0 &
prefix_job=$!

echo "=== the demo's libraries for Windows"
libs_log=$(mktemp)
libs_status=0
libs=$(bash scripts/windows-libs.sh "$root" 2>"$libs_log") || libs_status=$?
grep -v -E '^(Get|Fetched|Ign|Hit)' "$libs_log" >&2 || true
case $libs_status in
  0) demo=(-DWIREKIT_BUILD_DEMO=ON "-DCMAKE_FIND_ROOT_PATH=$libs" -DWIREKIT_DEMO_UNAVAILABLE=) ;;
  3)
    reason=$(tail -n 1 "$libs_log")
    echo "The Windows demo is skipped: ${reason#windows-libs.sh: }"
    demo=(-DWIREKIT_BUILD_DEMO=ON "-DWIREKIT_DEMO_UNAVAILABLE=${reason#windows-libs.sh: }")
    ;;
  *) exit 1 ;;
esac
rm -f "$libs_log"

echo "=== mingw"
# A new prefix of the libraries (their recipe or versions changed) leaves the old one's paths
# in the cache, where FindFreetype would keep them: such a build folder is configured afresh.
fresh=()
if [[ $libs_status == 0 && -f $build/CMakeCache.txt ]] &&
  grep -oE '[^=;]*/windows-libs/[0-9a-f]{16}/prefix' "$build/CMakeCache.txt" | grep -qvxF "$libs"; then
  fresh=(--fresh)
fi
cmake --preset mingw -B "$build" "${fresh[@]}" "${demo[@]}" >/dev/null

cmake --build "$build"
wait "$prefix_job"

# ctest --preset would take the preset's build folder over --test-dir, so the test
# preset's settings are given here.
crashes=$WINEPREFIX.crashes
rm -f "$crashes"
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "${CTEST_PARALLEL_LEVEL:-8}" || status=$?
if [[ -s $crashes ]]; then
  echo "Wine itself crashed $(wc -l <"$crashes") time(s); each of those programs ran once more:"
  cat "$crashes"
fi
exit "$status"
