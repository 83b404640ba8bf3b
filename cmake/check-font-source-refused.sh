#!/usr/bin/env bash
# The font's source that cannot be had stops the install with the reason: take-font-source.cmake
# given a folder that is not there leaves no source and a reason, the build goes on, and the
# check the install runs first then fails with that reason:  check-font-source-refused.sh SOURCE
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -DFROM="$work/no such folder" -DOUTPUT="$work/stage" -DREASON="$work/reason" \
  -DSTAMP="$work/stamp" -P "$source/cmake/take-font-source.cmake" >"$work/take.log" 2>&1 || {
  echo "take-font-source.cmake failed the build instead of leaving a reason:" >&2
  cat "$work/take.log" >&2
  exit 1
}
[[ ! -e $work/stamp && ! -e $work/stage ]] || { echo "a source was staged from nothing" >&2; exit 1; }
grep -q "is missing" "$work/reason" || { echo "no reason left: $(cat "$work/reason" 2>&1)" >&2; exit 1; }
if cmake -DSTAGE="$work/stage" -DREASON_FILE="$work/reason" \
  -P "$source/cmake/require-font-source.cmake" >"$work/install.log" 2>&1; then
  echo "the install went on without the font's source" >&2
  exit 1
fi
tr -s ' \n' ' ' <"$work/install.log" | grep -q "The demo is not installed: sserife.fon ships with its source, which could not be had: the folder $work/no such folder (WIREKIT_DEMO_FONT_SOURCE_DIR) is missing" || {
  echo "the install stopped without the reason:" >&2
  cat "$work/install.log" >&2
  exit 1
}
echo "without its source the demo is not installed: $(tr -s ' \n' ' ' <"$work/install.log" | grep -o 'The demo is not installed[^.]*')"
