#!/usr/bin/env bash
# Builds a throwaway copy of the checkout as a user who put it somewhere awkward would: in a
# folder whose name has spaces and non-ASCII letters, under a locale that sorts and cases
# differently from C (tr_TR, else de_DE or en_US, UTF-8) and umask 077. A plain configure (no
# build type, the default generator), then the demo alone and its install component, which
# must hold the program, the font, the licence and the notices, with their modes; then the
# toolkit's libraries and the example tests, which install the toolkit and build projects on
# it through CMake, pkg-config and add_subdirectory.
#   checkout_test.sh SOURCE DEMO   (DEMO: 1 if the demo is built, 0 if not)
set -euo pipefail
source_dir=$1
with_demo=$2
jobs=2

locale=
for candidate in tr_TR de_DE en_US; do
  if locale -a 2>/dev/null | grep -qxF "$candidate.utf8"; then
    locale=$candidate.UTF-8
    break
  fi
done
if [[ -z $locale ]]; then
  echo "skipped: none of the locales tr_TR, de_DE, en_US (UTF-8) is generated (scripts/install-deps.sh generates them)"
  exit 77
fi
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 ||
  { echo "skipped: $source_dir is not a git checkout, whose files the copy takes"; exit 77; }

export LC_ALL=$locale
umask 077
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/wk tëst ığ/main"
mkdir -p "$copy"
# The files of the checkout as they stand, changes not yet committed included.
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [[ -e $source_dir/$file ]] && printf '%s\0' "$file"; done |
  tar -C "$source_dir" --null -T - -cf - | tar -C "$copy" -xf -
echo "A copy in $copy, LC_ALL=$LC_ALL, umask $(umask)"

build=$copy/b
cmake -S "$copy" -B "$build" -DWIREKIT_BUILD_BENCHMARKS=OFF -DWIREKIT_BUILD_DEMO="$with_demo" \
  >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }

if [[ $with_demo == 1 ]]; then
  cmake --build "$build" -j "$jobs" --target demo >/dev/null
  cmake --install "$build" --component demo --prefix "$work/prefix" >/dev/null
  # By name and mode: where each goes is demo.install's to check, and what the font's source
  # holds (its README among it).
  listing=$(cd "$work/prefix" && find . -path '*/source/*' -prune -o -type f -printf '%f %m\n' |
    LC_ALL=C sort)
  if ! find "$work/prefix" -path '*/source/README.txt' -perm 644 | grep -q .; then
    echo "The demo component installs no source/README.txt of the font's source" >&2
    exit 1
  fi
  expected=$(printf '%s\n' "demo 755" "sserife.fon 644" "LICENSE 644" "THIRD_PARTY_NOTICES 644" |
    LC_ALL=C sort)
  if [[ $listing != "$expected" ]]; then
    printf 'The demo component installs (file, mode):\n%s\nnot:\n%s\n' "$listing" "$expected" >&2
    exit 1
  fi
  echo "The demo alone built and installed its component"
fi

cmake --build "$build" -j "$jobs" --target wirekit_net wirekit_packet >/dev/null
ctest --test-dir "$build" -L example --output-on-failure --no-tests=error
