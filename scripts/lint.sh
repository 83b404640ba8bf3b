#!/usr/bin/env bash
# Checks the project's C++ sources with clang-format and clang-tidy (configurations
# at the top of the tree), its Python with pyflakes and its shell scripts with shellcheck.
# Needs a configured build folder for its compile commands.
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
# knows (headers are checked through them), several at a time, each in the standard it is
# built in. A unit built as C++23 (the net library, where the compiler has it) is checked as
# it ships, less readability-simplify-boolean-expr, which crashes clang-tidy 14 on libstdc++
# 12's C++23 headers; and once more as C++20 with every check, as WIREKIT_NET_CXX23=OFF builds
# it. clang-tidy 14 knows C++23 only as c++2b.
mapfile -t units < <(python3 -c '
import json, os, sys
root = os.getcwd()
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    command = entry.get("command", " ".join(entry.get("arguments", [])))
    cxx23 = "-std=c++23" in command or "-std=c++2b" in command
    if not path.startswith("..") and path not in seen:
        seen.add(path)
        print(("23 " if cxx23 else "20 ") + path)
' "$build/compile_commands.json")
status=0
jobs=${WIREKIT_JOBS:-$(nproc)}
output=$(
  {
    printf '%s\n' "${units[@]}" | sed -n 's/^20 //p' |
      xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet 2>&1 || echo "xargs status $?"
    printf '%s\n' "${units[@]}" | sed -n 's/^23 //p' |
      xargs -r -P "$jobs" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-std=c++2b \
        --checks=-readability-simplify-boolean-expr 2>&1 || echo "xargs status $?"
    printf '%s\n' "${units[@]}" | sed -n 's/^23 //p' |
      xargs -r -P "$jobs" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-std=c++20 2>&1 ||
      echo "xargs status $?"
  }
)
# xargs says 123 when a clang-tidy reported problems (shown below); anything else, a crash
# (124 to 127) among them, means some sources went unchecked.
if grep -E '^xargs status ' <<<"$output" | grep -q -v '^xargs status 123$'; then
  status=1
fi
report=$(grep -v -E '^[0-9]+ warnings? (generated|treated as errors)\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' <<<"$output" || true)
if grep -q -E 'error:|warning:' <<<"$report"; then
  printf '%s\n' "$report" >&2
  echo "clang-tidy found problems" >&2
  exit 1
fi
if [[ $status != 0 ]]; then
  printf '%s\n' "$report" >&2
  echo "clang-tidy did not finish: not every source was checked" >&2
  exit 1
fi
echo "lint: clang-format, clang-tidy, pyflakes and shellcheck clean (${#sources[@]} files, ${#units[@]} translation units, ${#scripts[@]} Python files, ${#shell_scripts[@]} shell scripts)"
