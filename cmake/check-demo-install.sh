#!/usr/bin/env bash
# Installs the demo's install component into a folder of its own and checks what it holds: the
# program, its font, the project's licence, the notices, which must hold the licence files they
# are made from, and the font's source beside them; then runs the installed demo from / through
# the demo's test driver, so that it must find its font from where it is installed:
#   check-demo-install.sh BUILD BINDIR DOCDIR FONTDIR NOTICE-SOURCES SOURCE-SHIPPED DRIVER...
# SOURCE-SHIPPED is ON when the font's source goes with it; the word @DEMO@ of the driver's
# command stands for the installed demo.
set -euo pipefail
build=$1
bindir=$2
docdir=$3
fontdir=$4
sources=$5
shipped=$6
shift 6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --component demo --prefix "$work/prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  exit 1
}
listing=$(cd "$work/prefix" && find . -type f | LC_ALL=C sort)
stage=$build/demo/font-source
expected=$({
  printf './%s\n' "$bindir/demo" "$fontdir/sserife.fon" "$docdir/LICENSE" \
    "$docdir/THIRD_PARTY_NOTICES"
  if [[ $shipped == ON ]]; then
    (cd "$stage" && find . -type f | sed "s|^\./|./$docdir/source/|")
  fi
} | LC_ALL=C sort)
if [[ $listing != "$expected" ]]; then
  printf 'The demo component installs:\n%s\nnot:\n%s\n' "$listing" "$expected" >&2
  exit 1
fi
if [[ $shipped == ON ]]; then
  diff -r "$stage" "$work/prefix/$docdir/source" >&2
  ls "$work/prefix/$docdir/source/fonts/"*.sfd >/dev/null
fi
bash "$(dirname "$0")/check-notices.sh" "$work/prefix/$docdir/THIRD_PARTY_NOTICES" \
  "$work/prefix/$docdir/LICENSE" "$sources"

command=()
for word in "$@"; do
  [[ $word == @DEMO@ ]] && word=$work/prefix/$bindir/demo
  command+=("$word")
done
# Readable by the test's user wherever the folder was made.
chmod 755 "$work"
"${command[@]}"
