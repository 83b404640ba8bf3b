#!/usr/bin/env bash
# Tests scripts/xvfb.sh: start_xvfb exports a DISPLAY that a client reaches, and on exit the
# caller's own EXIT trap still runs (while the display is up), then the server is stopped and
# its folder removed, and the shell's exit status is the caller's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v Xvfb >/dev/null || { echo "skipped: Xvfb is not installed"; exit 77; }
command -v xwininfo >/dev/null || { echo "skipped: xwininfo is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/display"

status=0
output=$(bash -c '
  set -euo pipefail
  trap "kill -0 \$_xvfb_pid && echo caller trap with the server up" EXIT
  source "$1"
  start_xvfb "$2"
  xwininfo -root >/dev/null && echo "reached $DISPLAY"
  echo "pid $_xvfb_pid"
  exit 3
' _ "$here/xvfb.sh" "$work/display" 2>&1) || status=$?

problems=0
[[ $status == 3 ]] || { echo "the shell exited $status, not its own 3" >&2; problems=1; }
grep -qE '^reached :[0-9]+$' <<<"$output" || { echo "no client reached the display" >&2; problems=1; }
grep -qxF "caller trap with the server up" <<<"$output" ||
  { echo "the caller's EXIT trap did not run, or ran after the server had gone" >&2; problems=1; }
pid=$(sed -n 's/^pid //p' <<<"$output")
if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
  echo "Xvfb ($pid) is still running" >&2
  kill "$pid"
  problems=1
fi
[[ ! -e $work/display ]] || { echo "the display's folder is left" >&2; problems=1; }
if [[ $problems != 0 ]]; then
  printf 'The output:\n%s\n' "$output" >&2
  exit 1
fi
echo "xvfb: the display served, the caller's trap kept, the server stopped"
