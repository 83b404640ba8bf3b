#!/usr/bin/env bash
# Makes the demo's ZIP with CPack twice, under umask 022 and 077, and checks that both runs give
# the same bytes; unpacks it and checks what it holds (one folder with the program, its font,
# the README, the licence, the notices and the font's source, every text file with CR LF line
# ends, every entry with its fixed mode), that its notices hold the licence files they are made
# from, and runs the unpacked demo through the demo's test driver, from its own folder and from
# another one:
#   check-demo-package.sh CPACK BUILD NOTICE-SOURCES DRIVER-COMMAND... CASE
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
  mask=022
  [[ $run == 2 ]] && mask=077
  (umask "$mask" && "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out$run") \
    >"$work/cpack.log" 2>&1 || {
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
  echo "Two CPack runs of one build, under umask 022 and 077, made different ZIPs" >&2
  exit 1
fi
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
top=$(basename "$zip" .zip)
listing=$(cd "$work/unpacked" && find . -type f | LC_ALL=C sort)
stage=$build/demo/font-source
expected=$({
  printf './%s/%s\n' "$top" LICENSE.txt "$top" README.txt "$top" THIRD_PARTY_NOTICES.txt \
    "$top" demo.exe "$top" sserife.fon
  (cd "$stage" && find . -type f | sed "s|^\./|./$top/source/|")
} | LC_ALL=C sort)
if [[ $listing != "$expected" ]]; then
  printf 'The ZIP holds:\n%s\nnot:\n%s\n' "$listing" "$expected" >&2
  exit 1
fi
# The font's source as the build took it, and at least one .sfd file with its recipe.
diff -r "$stage" "$work/unpacked/$top/source" >&2
ls "$work/unpacked/$top/source/fonts/"*.sfd >/dev/null
grep -q 'sfnt2fon -q -o sserife.fon' "$work/unpacked/$top/source/README.txt"
for text in README.txt source/README.txt; do
  if grep -q -v $'\r$' "$work/unpacked/$top/$text"; then
    echo "$text in the ZIP has lines that do not end in CR LF" >&2
    exit 1
  fi
done
# Each entry's mode: folders and the program 755, the rest 644.
python3 - "$zip" <<'PY'
import stat, sys, zipfile
wrong = []
for entry in zipfile.ZipFile(sys.argv[1]).infolist():
    mode = entry.external_attr >> 16
    want = 0o40755 if entry.is_dir() else 0o100755 if entry.filename.endswith(".exe") else 0o100644
    if mode != want:
        wrong.append(f"{entry.filename} {stat.filemode(mode)} ({mode:o}, not {want:o})")
if wrong:
    sys.exit("entries with another mode:\n" + "\n".join(wrong))
PY
echo "$name: $(stat -c %s "$zip") bytes, the same from two CPack runs under umask 022 and 077 ($(sha256sum <"$zip" | cut -c1-16))"

bash "$(dirname "$0")/check-notices.sh" "$work/unpacked/$top/THIRD_PARTY_NOTICES.txt" \
  "$work/unpacked/$top/LICENSE.txt" "$sources"

command=()
for word in "$@"; do
  [[ $word == @DEMO@ ]] && word=$work/unpacked/$top/demo.exe
  command+=("$word")
done
"${command[@]}"
# Started from another folder, it finds its font beside it.
unset 'command[${#command[@]}-1]'
"${command[@]}" elsewhere
