#!/usr/bin/env bash
# Makes the demo's ZIP with CPack, unpacks it and runs the unpacked demo through the demo's
# test driver: check-demo-package.sh CPACK BUILD DRIVER-COMMAND..., where the word @DEMO@ of
# the driver's command stands for the unpacked demo.exe.
set -euo pipefail
cpack=$1
build=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
zips=("$work"/out/wirekit-demo-*-win32.zip)
[[ -f ${zips[0]} && ${#zips[@]} == 1 ]] || {
  echo "CPack made no wirekit-demo-<version>-win32.zip: $(ls "$work/out")" >&2
  exit 1
}
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "${zips[0]}")
listing=$(cd "$work/unpacked" && find . -type f | sort)
top=$(basename "${zips[0]}" .zip)
expected=$(printf './%s/bin/demo.exe\n./%s/bin/sserife.fon' "$top" "$top")
if [[ $listing != "$expected" ]]; then
  printf 'The ZIP holds:\n%s\nnot:\n%s\n' "$listing" "$expected" >&2
  exit 1
fi
echo "$(basename "${zips[0]}"): $(stat -c %s "${zips[0]}") bytes, demo.exe and sserife.fon"
command=()
for word in "$@"; do
  [[ $word == @DEMO@ ]] && word=$work/unpacked/$top/bin/demo.exe
  command+=("$word")
done
"${command[@]}"
