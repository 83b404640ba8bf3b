#!/usr/bin/env bash
# Takes the source of a font of Wine's from the Debian source package that the installed font
# was built from, for the packages that ship the font beside the demo:
#   font-source.sh ROOT PACKAGE VERSION FONT
# PACKAGE and VERSION name the source package (wine 8.0~repack-4 for fonts-wine 8.0~repack-4),
# FONT the font file's name (sserife.fon). Prints the folder that holds the source on stdout:
# the .sfd files that declare FONT, the two steps of Wine's build that turn them into it
# (fonts/genttf.ff and tools/sfnt2fon), Wine's LICENSE, and README.txt, which says what they
# are, where they come from and the commands that make FONT of them.
#
# apt resolves the source package through a private configuration under ROOT/font-source/apt
# whose deb-src entries take the archives from this machine's own apt sources (which stay as
# they are); the Sources indexes are checked against Debian's archive keyring and each tarball
# is fetched with apt's downloader against the SHA-256 that the index lists. The tarballs are
# kept in ROOT/font-source/downloads and the result in ROOT/font-source/<package>_<version>,
# so that a later run needs no network. From the tarballs only the few files named above are
# unpacked, each bounded in size; the Debian part is read for its patches, which must leave
# those files as they are.
#
# If the source cannot be had (no network, the archive lacks the version, a file is missing or
# too large), prints one line on stderr saying why and exits 3.
set -euo pipefail
root=$(realpath -m "${1:?usage: font-source.sh ROOT PACKAGE VERSION FONT}")
package=${2:?usage: font-source.sh ROOT PACKAGE VERSION FONT}
version=${3:?usage: font-source.sh ROOT PACKAGE VERSION FONT}
font=${4:?usage: font-source.sh ROOT PACKAGE VERSION FONT}
# Raised when what this script puts in the folder changes.
recipe=1
# Every file taken from a tarball is far below this (Wine's largest .sfd is about 1 MB).
file_limit=$((8 << 20))

fail() {
  echo "font-source.sh: $*" >&2
  exit 3
}
# Any other failure on the way is one too, with the command that failed; one inside a command
# substitution has said why already.
on_error() {
  [[ $1 == 3 ]] && exit 3
  fail "taking the font source failed (exit $1): $2"
}
trap 'on_error $? "$BASH_COMMAND"' ERR
# shellcheck source=scripts/debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

cache=$root/font-source
mkdir -p "$cache"
result=$cache/${package}_${version//[^A-Za-z0-9.+-]/_}
# One run at a time per build root: builds of several presets share the downloads.
exec 9>"$cache/lock"
flock 9
if [[ -e $result/done && $(cat "$result/done") == "$recipe" ]]; then
  echo "$result/source"
  exit 0
fi

apt_dir=$cache/apt
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[[ -r $keyring ]] || fail "Debian's archive keyring $keyring is missing (debian-archive-keyring)"
# Every suite that this machine installs packages from, as its apt sources name them: the one
# its font came from is among them.
# shellcheck disable=SC2016 # apt's own $(FIELD) placeholders
sources=$(apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE)' |
  awk -v keyring="$keyring" '$1 == "deb" && !seen[$2 " " $3]++ {
    print "deb-src [signed-by=" keyring "] " $2 " " $3 " main" }')
source_apt_setup "$apt_dir" <<<"$sources" || fail "$source_error"
echo "font-source.sh: reading the Sources indexes for $package $version" >&2
source_apt_update "$apt_dir" || fail "$source_error"
uris=$(apt-get source -q --print-uris "$package=$version" 2>&1) ||
  fail "apt has no source of $package $version (${uris##*$'\n'})"

downloads=$cache/downloads
source_downloads "$downloads"
source_fetch "$uris" "$package" '\.orig\.tar\.[a-z0-9]+' "$downloads" || fail "$source_error"
original=$source_file
source_fetch "$uris" "$package" '\.debian\.tar\.[a-z0-9]+' "$downloads" || fail "$source_error"
debian=$source_file

rm -rf "$result"
mkdir -p "$result/unpacked" "$result/debian"
# Only these members are written; the rest of the tarball is read past.
tar -x -C "$result/unpacked" -f "$original" --wildcards --no-wildcards-match-slash \
  '*/fonts/*.sfd' '*/fonts/genttf.ff' '*/fonts/Makefile.in' '*/tools/sfnt2fon/*' '*/LICENSE' ||
  fail "$(basename "$original") lacks Wine's fonts/ or tools/sfnt2fon/"
tar -x -C "$result/debian" -f "$debian" --wildcards 'debian/patches/*' 'debian/rules' ||
  fail "$(basename "$debian") lacks debian/patches or debian/rules"
too_large=$(find "$result" -type f -size +"$file_limit"c -print -quit)
[[ -z $too_large ]] || fail "$too_large is over $file_limit bytes"
tops=("$result"/unpacked/*)
[[ ${#tops[@]} == 1 && -d ${tops[0]} ]] || fail "$(basename "$original") has not one top folder"
top=${tops[0]}

# The .sfd files that declare the font: Wine's build reads "#pragma makedep font NAME ARGS"
# from a font's comment, one pragma for each .fon it makes of it.
source=$result/source
mkdir -p "$source/fonts" "$source/tools/sfnt2fon"
recipes=""
for sfd in "$top"/fonts/*.sfd; do
  line=$(grep -m1 -a '^UComments:' "$sfd" || true)
  pragma=$(tr -d '"' <<<"${line//+AAoA/$'\n'}" |
    sed -n -E "s/^(UComments: *)?#pragma makedep font ${font//./\\.} (.*)$/\2/p" | head -n1)
  [[ -n $pragma ]] || continue
  cp "$sfd" "$source/fonts/"
  recipes+="$(basename "$sfd") ${pragma% }"$'\n'
done
[[ -n $recipes ]] || fail "no .sfd file of $(basename "$original") declares $font"
for file in fonts/genttf.ff fonts/Makefile.in tools/sfnt2fon/sfnt2fon.c tools/sfnt2fon/Makefile.in \
  LICENSE; do
  [[ -f $top/$file ]] || fail "$(basename "$original") lacks $file"
  cp "$top/$file" "$source/$file"
done
# Debian builds the fonts from the original tarball with its patches applied: none may touch
# what is copied here, or these would not be the files the font was made from.
patched=$(cd "$source" && find . -type f | sed 's|^\./||' | while read -r file; do
  grep -rlF -e "+++ b/$file" "$result/debian/debian/patches" || true
done)
[[ -z $patched ]] || fail "Debian's patches change the font's source: $patched"
grep -q 'make -C fonts' "$result/debian/debian/rules" ||
  fail "debian/rules of $package $version does not build the fonts with make -C fonts"

{
  echo "The source of $font"
  echo
  echo "$font is a font of Wine's, licensed under the GNU Lesser General Public License,"
  echo "version 2.1 or (at your option) any later version (see LICENSE and the notices)."
  echo "The files here are its source, as Debian's source package $package $version holds"
  echo "them in $(basename "$original") (Debian's patches do not change them):"
  echo
  (cd "$source" && find . -type f ! -name README.txt | sed 's|^\./|  |' | LC_ALL=C sort)
  echo
  echo "Debian's package fonts-wine is built from them as Wine builds its fonts (debian/rules:"
  echo "make -C tools/sfnt2fon, then make -C fonts, after Wine's configure). For each .fon,"
  echo "Wine's makedep reads a line \"#pragma makedep font NAME ARGUMENTS\" from the comment of"
  echo "an .sfd file and writes two rules: FontForge turns the .sfd file into a TrueType font"
  echo "that holds its bitmap strikes (fonts/genttf.ff), and sfnt2fon (tools/sfnt2fon, built"
  echo "against FreeType and Wine's own headers) writes those strikes as a Windows font file."
  echo "For $font:"
  echo
  while read -r sfd arguments; do
    [[ -n $sfd ]] || continue
    ttf=${sfd%.sfd}.ttf
    echo "  fontforge -script fonts/genttf.ff fonts/$sfd $ttf"
    echo "  sfnt2fon -q -o $font $ttf $arguments"
  done <<<"$recipes"
  echo
  echo "The whole of Wine's source is in the same source package (apt-get source"
  echo "$package=$version on Debian)."
} >"$source/README.txt"
rm -rf "$result/unpacked" "$result/debian"
echo "$recipe" >"$result/done"
echo "$source"
