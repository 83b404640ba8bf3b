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
      if ! wineboot --init >"$prefix.log" 2>&1; then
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
status=0
wine "$@" >"$out" 2>"$err" || status=$?
cat "$err" >&2
# Windows text mode ends lines with CR LF; drop the CR so that output reads as it does
# on Linux, where CTest's test discovery parses it line by line.
tr -d '\r' <"$out"
exit "$status"
