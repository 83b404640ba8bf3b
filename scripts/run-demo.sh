#!/usr/bin/env bash
# Installs what the demo needs that is missing (install-deps.sh --demo: no test tools), builds
# the demo alone in the release preset, without tests or benchmarks, in a folder of its own
# (demo/ in the build root), and runs it from the folder that holds its sserife.fon. With no DISPLAY it runs on a virtual X display instead, captures
# the window while the text is up, saves that as a PNG and prints the PNG's path.
#   scripts/run-demo.sh [PNG]   (default PNG: demo.png beside the built demo)
# WIREKIT_BUILD_ROOT moves the build folders (default: build/ in the checkout).
set -euo pipefail
png=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
source scripts/xvfb.sh
root=$(realpath -m "${WIREKIT_BUILD_ROOT:-$PWD/build}")

bash scripts/install-deps.sh --demo
cmake --preset release -B "$root/demo" -DWIREKIT_BUILD_TESTS=OFF -DWIREKIT_BUILD_BENCHMARKS=OFF \
  >/dev/null
cmake --build "$root/demo" --target demo
folder=$root/demo/demo
png=${png:-$folder/demo.png}
cd "$folder"

if [[ -n ${DISPLAY:-} ]]; then
  exec ./demo
fi

work=$(mktemp -d)
start_xvfb "$work"

./demo &
demo=$!
# The window maps before the font has loaded; keep capturing until the text is on it. A capture
# of a window that is closing can stall, and the demo's shutdown with it, so each has a limit.
shown=0
while kill -0 "$demo" 2>/dev/null; do
  window=$(xwininfo -root -children 2>/dev/null | awk 'index($0, "\"wirekit demo\":") {print $1; exit}')
  if [[ -n $window ]] && timeout 10 import -window "$window" "$work/capture.png" 2>/dev/null &&
     [[ $(convert "$work/capture.png" -format '%[max]' info:) != 0 ]]; then
    shown=1
    break
  fi
  sleep 0.05
done
status=0
wait "$demo" || status=$?
if [[ $shown == 1 ]]; then
  mkdir -p "$(dirname "$png")"
  cp "$work/capture.png" "$png"
  echo "$png"
else
  echo "the demo's text never appeared on the virtual display" >&2
  [[ $status == 0 ]] && status=1
fi
exit "$status"
