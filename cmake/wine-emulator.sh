#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-emulator.sh PREFIX PROGRAM [ARGS...]
# CTest's emulator for the mingw build. PREFIX is a Wine prefix in the build folder. The
# first run makes it (a few seconds), once, under a lock: test discovery and parallel
# tests would otherwise all start making it at the same time.
set -euo pipefail
prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko installer on first run, and no menu entries written to the home folder.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d"

if [[ ! -e $prefix/.made ]]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [[ ! -e $prefix/.made ]]; then
      echo "wine-emulator.sh: making the Wine prefix $prefix" >&2
      # Windows unmanaged by the window manager: a managed window that closes makes Wine
      # wait about two seconds for a window manager, which the virtual displays lack.
      if ! { wineboot --init &&
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f; } >"$prefix.log" 2>&1; then
        cat "$prefix.log" >&2
        exit 1
      fi
      touch "$prefix/.made"
    fi
  ) 9>"$prefix.lock"
fi

# The program's output goes to files, not straight to the caller: Wine starts its
# services from whichever program first needs them, and they would hold the caller's
# pipes open, so that CTest waited for them long after the program had exited.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# Wine 8 here now and then dies of a segmentation fault of its own (its Unix process,
# status 139) as a program exits, after the program has done its work: in about one run
# in a hundred or two when many run side by side. A fault in the program itself ends it
# with a Windows status instead (an access violation gives 5), so only a 139 is Wine's.
# Such a run is made once more, and noted in the log beside the prefix.
for attempt in 1 2; do
  status=0
  wine "$@" >"$out" 2>"$err" || status=$?
  [[ $status == 139 && $attempt == 1 ]] || break
  echo "wine crashed (status 139) running: $*" >>"$prefix.crashes"
done
cat "$err" >&2
# Windows text mode ends lines with CR LF; drop the CR so that output reads as it does
# on Linux, where CTest's test discovery parses it line by line.
tr -d '\r' <"$out"
exit "$status"
