#!/usr/bin/env bash
# Checks the project's C++ sources with clang-format and clang-tidy (configurations
# at the top of the tree), its Python with pyflakes, and its shell scripts with shellcheck. Needs a configured build folder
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

# Shell: every .sh file and every file that starts with a shell's #! line; the files they
# source are followed (-x) from the top of the tree.
mapfile -t shell_scripts < <(git ls-files | while IFS= read -r file; do
  if [[ $file == *.sh ]] || head -n 1 -- "$file" 2>/dev/null | grep -qE '^#!.*[/ ](ba)?sh\b'; then
    printf '%s\n' "$file"
  fi
done)
shellcheck -x "${shell_scripts[@]}"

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
# clang-tidy 14 crashes (readability-simplify-boolean-expr) on libstdc++ 12's headers in
# C++23 mode, so the few sources built as C++23 are checked as C++20, their fallback path;
# the compilers check the rest of them with the warnings fatal.
status=0
output=$(printf '%s\n' "${units[@]}" |
  xargs -P "${WIREKIT_JOBS:-$(nproc)}" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-std=c++20 2>&1) ||
  status=$?
report=$(grep -v -E '^[0-9]+ warnings? (generated|treated as errors)\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' <<<"$output" || true)
if grep -q -E 'error:|warning:' <<<"$report"; then
  printf '%s\n' "$report" >&2
  echo "clang-tidy found problems" >&2
  exit 1
fi
# xargs says 123 when a clang-tidy reported problems (shown above); anything else, a crash
# (124 to 127) among them, means some sources went unchecked.
if [[ $status != 0 && $status != 123 ]]; then
  printf '%s\n' "$report" >&2
  echo "clang-tidy did not finish (xargs status $status): not every source was checked" >&2
  exit 1
fi
echo "lint: clang-format, clang-tidy, pyflakes and shellcheck clean (${#sources[@]} files, ${#units[@]} translation units, ${#scripts[@]} Python files, ${#shell_scripts[@]} shell scripts)"
