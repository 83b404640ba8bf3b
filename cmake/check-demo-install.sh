#!/usr/bin/env bash
# Installs the demo's install component into a folder of its own and checks what it holds: the
# program and its font, the project's licence and the notices, which must hold the licence files
# they are made from:  check-demo-install.sh BUILD BINDIR DOCDIR NOTICE-SOURCES
set -euo pipefail
build=$1
bindir=$2
docdir=$3
sources=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --component demo --prefix "$work/prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  exit 1
}
listing=$(cd "$work/prefix" && find . -type f | LC_ALL=C sort)
expected=$(printf './%s\n' "$bindir/demo" "$bindir/sserife.fon" "$docdir/LICENSE" \
  "$docdir/THIRD_PARTY_NOTICES" | LC_ALL=C sort)
if [[ $listing != "$expected" ]]; then
  printf 'The demo component installs:\n%s\nnot:\n%s\n' "$listing" "$expected" >&2
  exit 1
fi
bash "$(dirname "$0")/check-notices.sh" "$work/prefix/$docdir/THIRD_PARTY_NOTICES" \
  "$work/prefix/$docdir/LICENSE" "$sources"
