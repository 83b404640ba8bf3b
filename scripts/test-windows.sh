#!/usr/bin/env bash
# The Windows test command: installs what is missing (mingw-w64, Wine, GoogleTest sources),
# builds the demo's libraries from Debian's sources (scripts/windows-libs.sh, cached in the
# build root), cross-builds the toolkit, its tests, the example and the demo as 32-bit Windows
# programs (preset mingw) and runs them all under Wine with ctest, the exhaustive codec check
# included. If the demo's sources cannot be had, its tests are reported skipped, with the
# reason, and the rest run. The Wine prefix lives in the build folder; nothing is left running
# afterwards. Its stages and their summary are as scripts/test.sh's.
# WIREKIT_BUILD_ROOT moves the build folder (default: build/ in the checkout); WIREKIT_JOBS
# sets the parallelism of the build and the tests (default 8).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${WIREKIT_BUILD_ROOT:-$PWD/build}")
# The build keeps what it fetches (the font's source for the ZIP) there too.
export WIREKIT_BUILD_ROOT=$root
build=$root/mingw
# The prefix that the toolchain file gives the emulator: wine-prefix in the build folder.
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all
source scripts/stages.sh
source scripts/xvfb.sh

# What the libraries' stage found, for the build's: their prefix, or why the demo is skipped.
libs_result=$(mktemp)

# The demo's libraries: a skip (exit 3) is no failure, the Windows demo's tests say why.
windows_libs() {
  local log status=0 prefix reason
  log=$(mktemp)
  prefix=$(bash scripts/windows-libs.sh "$root" 2>"$log") || status=$?
  grep -v -E '^(Get|Fetched|Ign|Hit)' "$log" >&2 || true
  case $status in
    0) printf 'prefix\t%s\n' "$prefix" >"$libs_result" ;;
    3)
      reason=$(tail -n 1 "$log")
      reason=${reason#windows-libs.sh: }
      echo "The Windows demo is skipped: $reason"
      printf 'skip\t%s\n' "$reason" >"$libs_result"
      ;;
  esac
  rm -f "$log"
  [[ $status == 3 ]] && return 0
  return "$status"
}

mingw() {
  local kind=skip value="the demo's libraries were not built" demo fresh=() prefix_job status=0
  [[ -s $libs_result ]] && IFS=$'\t' read -r kind value <"$libs_result"
  if [[ $kind == prefix ]]; then
    demo=(-DWIREKIT_BUILD_DEMO=ON "-DCMAKE_FIND_ROOT_PATH=$value" -DWIREKIT_DEMO_UNAVAILABLE=)
  else
    demo=(-DWIREKIT_BUILD_DEMO=ON "-DWIREKIT_DEMO_UNAVAILABLE=$value")
  fi

  # Test discovery gives a program 5 s, less than Wine takes to make a new prefix, so the
  # prefix is made first, while the programs build.
  bash cmake/wine-emulator.sh "$WINEPREFIX" cmd /c exit 0 &
  prefix_job=$!

  # A new prefix of the libraries (their recipe or versions changed) leaves the old one's paths
  # in the cache, where FindFreetype would keep them: such a build folder is configured afresh.
  if [[ $kind == prefix && -f $build/CMakeCache.txt ]] &&
    grep -oE '[^=;]*/windows-libs/[0-9a-f]{16}/prefix' "$build/CMakeCache.txt" |
    grep -qvxF "$value"; then
    fresh=(--fresh)
  fi
  cmake --preset mingw -B "$build" "${fresh[@]}" "${demo[@]}" >/dev/null
  cmake --build "$build" -j "$stage_jobs"
  wait "$prefix_job"

  # ctest --preset would take the preset's build folder over --test-dir, so the test
  # preset's settings are given here.
  local crashes=$WINEPREFIX.crashes
  rm -f "$crashes"
  stage_ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$stage_jobs" ||
    status=$?
  if [[ -s $crashes ]]; then
    echo "Wine itself crashed $(wc -l <"$crashes") time(s); each of those programs ran once more:"
    cat "$crashes"
  fi
  return "$status"
}

# One Wine server kept up for every test program: without it each program that starts
# alone pays for a new server and Wine's services. Stopped on the way out, whatever happens,
# before the display (start_xvfb runs this trap first).
# Wine's desktop process takes the display of whichever program first starts it and serves
# every window after it: so that it is never one that a test stops (each demo test runs on an
# Xvfb of its own), nor none, which leaves every later window without a display, the run has
# a display of its own from the start.
trap 'wineserver -k 2>/dev/null || true; rm -rf "$libs_result" "$_stage_results"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

stage install-deps bash scripts/install-deps.sh --windows
# Without Wine or Xvfb (their install failed) the stages below fail and say so, and the
# summary still comes.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
if command -v Xvfb >/dev/null; then
  start_xvfb "$(mktemp -d)"
else
  echo "Xvfb is missing: the Windows programs have no display" >&2
fi
wineserver -p || echo "wineserver could not be started" >&2
stage windows-libs windows_libs
stage mingw mingw
stages_summary
