#!/usr/bin/env bash
# Tests scripts/prefix-map.sh: a C program built by CMake in a folder whose name has a space,
# a comma, a >, a $ and a non-ASCII letter, with the file that write_prefix_map wrote, names
# its source file without the folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v cc >/dev/null || { echo "skipped: no C compiler (cc)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/a b,c>d\$e ë"
mkdir -p "$folder/src"
cat >"$folder/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(prefix_map_test C)
add_executable(where where.c)
CMAKE
printf '#include <stdio.h>\nint main(void) { puts(__FILE__); return 0; }\n' >"$folder/src/where.c"
# shellcheck source=scripts/prefix-map.sh
source "$here/prefix-map.sh"
write_prefix_map "$folder/map.cmake" "$folder/src"
{
  cmake -S "$folder/src" -B "$folder/build" -DCMAKE_PROJECT_INCLUDE="$folder/map.cmake" &&
    cmake --build "$folder/build"
} >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
name=$("$folder/build/where")
if [[ $name != where.c ]]; then
  echo "The program names its source $name, not where.c" >&2
  exit 1
fi
echo "prefix-map: the folder is mapped away"
