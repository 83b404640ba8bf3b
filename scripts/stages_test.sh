#!/usr/bin/env bash
# Tests scripts/stages.sh: every stage runs though one before it failed, a stage stops at its
# first failing command, and the summary gives a line a stage with the tests' counts and the
# skipped tests' names and reasons, then the failed stages, and fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A project of three tests: one passes, one is skipped with a reason, one fails.
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(stages_test NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "exit 0")
add_test(NAME is_skipped COMMAND sh -c "echo 'skipped: no such thing here'; exit 77")
set_tests_properties(is_skipped PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME fails COMMAND sh -c "exit 1")
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null

# The stages run as test.sh runs them, at the top of a script of their own: inside a
# condition, such as this script's || below, bash would ignore set -e in them.
cat >"$work/driver.sh" <<'DRIVER'
set -euo pipefail
work=$1
cd "$work"
source "$2/stages.sh"
stops_early() {
  false
  echo "after the failing command" >"$work/ran-on"
}
stage "first stage" true
stage broken stops_early
stage tests stage_ctest --test-dir "$work/build" -R 'passes|is_skipped'
stage "failing tests" stage_ctest --test-dir "$work/build"
stage last touch "$work/last-ran"
stages_summary
DRIVER
status=0
output=$(bash "$work/driver.sh" "$work" "$here" 2>&1) || status=$?

problems=0
expect() {
  if ! grep -qxF -- "$1" <<<"$output"; then
    echo "The output lacks the line: $1" >&2
    problems=1
  fi
}
[[ $status == 1 ]] || { echo "stages_summary exited $status, not 1" >&2; problems=1; }
[[ -e $work/last-ran ]] || { echo "the stage after the failed ones did not run" >&2; problems=1; }
[[ ! -e $work/ran-on ]] || { echo "a stage went on after its failing command" >&2; problems=1; }
expect "first stage    passed"
expect "broken         FAILED (exit 1)"
expect "tests          passed: 1 passed, 0 failed, 1 skipped: is_skipped"
expect "failing tests  FAILED (exit 8): 1 passed, 1 failed, 1 skipped: is_skipped"
expect "last           passed"
expect "  tests: is_skipped: no such thing here"
expect "Failed stages: broken,failing tests"
if [[ $problems != 0 ]]; then
  printf 'The whole output:\n%s\n' "$output" >&2
  exit 1
fi
echo "stages: every stage ran, the summary says what each did"
