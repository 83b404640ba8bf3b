#!/usr/bin/env bash
# The Windows test command: installs what is missing (mingw-w64, Wine, GoogleTest sources),
# cross-builds the toolkit, its tests and the example as 32-bit Windows programs (preset
# mingw) and runs them all under Wine with ctest, the exhaustive codec check included.
# The Wine prefix lives in the build folder; nothing is left running afterwards.
# WIREKIT_BUILD_ROOT moves the build folder (default: build/ in the checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
root=${WIREKIT_BUILD_ROOT:-$PWD/build}
build=$root/mingw
# The prefix that the toolchain file gives the emulator: wine-prefix in the build folder.
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all

bash scripts/install-deps.sh --windows

echo "=== mingw"
cmake --preset mingw -B "$build" >/dev/null

# One Wine server kept up for every test program: without it each program that starts
# alone pays for a new server and Wine's services. Stopped on the way out, whatever happens.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Test discovery gives a program 5 s, less than Wine takes to make a new prefix, so the
# prefix is made first, while the build runs.
bash cmake/wine-emulator.sh "$WINEPREFIX" cmd /c exit 0 &
prefix_job=$!
cmake --build "$build"
wait "$prefix_job"

# ctest --preset would take the preset's build folder over --test-dir, so the test
# preset's settings are given here.
crashes=$WINEPREFIX.crashes
rm -f "$crashes"
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j 8 || status=$?
if [[ -s $crashes ]]; then
  echo "Wine itself crashed $(wc -l <"$crashes") time(s); each of those programs ran once more:"
  cat "$crashes"
fi
exit "$status"
