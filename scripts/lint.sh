#!/usr/bin/env bash
# Checks the project's C++ sources with clang-format and clang-tidy (configurations
# at the top of the tree), and its Python with pyflakes. Needs a configured build folder
# for its compile commands.
# Usage: scripts/lint.sh [build-folder]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"

# Python: names that are undefined, unused or redefined, and the like.
mapfile -t scripts < <(git ls-files -- '*.py')
pyflakes3 "${scripts[@]}"

# clang-tidy needs compile commands: check the translation units that the build
# knows (headers are checked through them), several at a time.
mapfile -t units < <(python3 -c '
import json, os, sys
root = os.getcwd()
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if not path.startswith("..") and path not in seen:
        seen.add(path)
        print(path)
' "$build/compile_commands.json")
report=$(printf '%s\n' "${units[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>&1 |
  grep -v -E '^[0-9]+ warnings? (generated|treated as errors)\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' || true)
if grep -q -E 'error:|warning:' <<<"$report"; then
  printf '%s\n' "$report" >&2
  echo "clang-tidy found problems" >&2
  exit 1
fi
echo "lint: clang-format, clang-tidy and pyflakes clean (${#sources[@]} files, ${#units[@]} translation units, ${#scripts[@]} Python files)"
