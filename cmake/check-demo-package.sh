#!/usr/bin/env bash
# Makes the demo's ZIP with CPack twice and checks that both runs give the same bytes, unpacks
# it, checks that its notices hold the licence files they are made from, and runs the unpacked
# demo through the demo's test driver:
#   check-demo-package.sh CPACK BUILD NOTICE-SOURCES DRIVER-COMMAND...
# where the word @DEMO@ of the driver's command stands for the unpacked demo.exe, and
# NOTICE-SOURCES lists the licence files that the notices are checked against (check-notices.sh).
set -euo pipefail
cpack=$1
build=$2
sources=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in 1 2; do
  "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out$run" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
  }
done
zips=("$work"/out1/wirekit-demo-*-win32.zip)
[[ -f ${zips[0]} && ${#zips[@]} == 1 ]] || {
  echo "CPack made no wirekit-demo-<version>-win32.zip: $(ls "$work/out1")" >&2
  exit 1
}
zip=${zips[0]}
name=$(basename "$zip")
if ! cmp "$zip" "$work/out2/$name"; then
  echo "Two CPack runs of one build made different ZIPs" >&2
  exit 1
fi
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
listing=$(cd "$work/unpacked" && find . -type f | LC_ALL=C sort)
top=$(basename "$zip" .zip)
expected=$(printf './%s/%s\n' "$top" LICENSE.txt "$top" THIRD_PARTY_NOTICES.txt \
  "$top" bin/demo.exe "$top" bin/sserife.fon)
if [[ $listing != "$expected" ]]; then
  printf 'The ZIP holds:\n%s\nnot:\n%s\n' "$listing" "$expected" >&2
  exit 1
fi
echo "$name: $(stat -c %s "$zip") bytes, the same from two CPack runs ($(sha256sum <"$zip" | cut -c1-16))"

bash "$(dirname "$0")/check-notices.sh" "$work/unpacked/$top/THIRD_PARTY_NOTICES.txt" \
  "$work/unpacked/$top/LICENSE.txt" "$sources"

command=()
for word in "$@"; do
  [[ $word == @DEMO@ ]] && word=$work/unpacked/$top/bin/demo.exe
  command+=("$word")
done
"${command[@]}"
