#!/usr/bin/env bash
# Builds the demo's two libraries for 32-bit Windows from Debian's own source packages:
#   windows-libs.sh ROOT
# FreeType from Debian 12 and Allegro 5 from Debian 13 (Debian 12's Allegro, 5.2.8, installs no
# CMake package), each named by package and version. apt resolves them through a private
# configuration under ROOT/windows-libs/apt whose deb-src entries take the archive from this
# machine's own apt sources; the machine's apt configuration is only read, never changed. apt
# checks the Sources indexes against Debian's archive keyring, and each original tarball is
# fetched with apt's own downloader against the SHA-256 that the index lists for it.
#
# Both cross-build as static libraries with the project's mingw toolchain file into
# ROOT/windows-libs/<key>/prefix, where the key covers the versions, the flags and the toolchain
# file: a run with the same key reuses the prefix and needs no network.
#
# Prints the prefix on stdout. If a source cannot be had (no network, or the archive lacks the
# version or a file, or apt fails in any other way), prints one line on stderr saying why and
# exits 3; a failure to build exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${1:?usage: windows-libs.sh ROOT}")
toolchain=$PWD/cmake/toolchains/i686-w64-mingw32.cmake

freetype_package=freetype
freetype_version=2.12.1+dfsg-5+deb12u4
freetype_suite=bookworm
allegro_package=allegro5
allegro_version=2:5.2.10.1+dfsg-1
allegro_suite=trixie

freetype_flags=(
  -DBUILD_SHARED_LIBS=OFF
  # Only the fonts the demo reads: no HarfBuzz, PNG, bzip2 or Brotli, and FreeType's own
  # bundled zlib for gzip-compressed fonts.
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON
  -DFT_DISABLE_ZLIB=ON
)
allegro_flags=(
  -DSHARED=OFF
  # The core, the font and TrueType addons, and the image addon (without codecs) that the
  # font addon needs.
  -DWANT_FONT=ON -DWANT_TTF=ON -DWANT_IMAGE=ON
  -DWANT_IMAGE_JPG=OFF -DWANT_IMAGE_PNG=OFF -DWANT_IMAGE_WEBP=OFF -DWANT_IMAGE_FREEIMAGE=OFF
  -DWANT_AUDIO=OFF -DWANT_PHYSFS=OFF -DWANT_VIDEO=OFF -DWANT_NATIVE_DIALOG=OFF
  -DWANT_PRIMITIVES=OFF -DWANT_COLOR=OFF -DWANT_MEMFILE=OFF
  -DWANT_DOCS=OFF -DWANT_EXAMPLES=OFF -DWANT_DEMO=OFF -DWANT_TESTS=OFF
)
# Hardened as the demo itself is (cmake/DemoWindows.cmake): a stack protector on functions
# with arrays or addresses taken, and mingw-w64's checked string and memory calls; both are
# served by GCC's libssp, which the demo's link brings in.
hardening="-fstack-protector-strong -D_FORTIFY_SOURCE=2"
# Raised when the steps below change what they build.
recipe=6

cache=$root/windows-libs
key=$( {
  printf '%s\n' "$recipe" "$hardening" "$freetype_package=$freetype_version" "${freetype_flags[@]}" \
    "$allegro_package=$allegro_version" "${allegro_flags[@]}"
  cat "$toolchain"
} | sha256sum | cut -c1-16)
prefix=$cache/$key/prefix
if [[ -e $cache/$key/built ]]; then
  echo "$prefix"
  exit 0
fi

skip() {
  echo "windows-libs.sh: $*" >&2
  exit 3
}
# Any other failure on the way to the two sources is a skip too, with the command that failed
# (apt exits 100 when, say, another process is changing its architectures meanwhile).
# A skip inside a command substitution has said why already.
on_source_error() {
  local status=$1 command=$2
  [[ $status == 3 ]] && exit 3
  skip "obtaining the sources failed (exit $status): $command"
}
trap 'on_source_error $? "$BASH_COMMAND"' ERR
# shellcheck source=scripts/debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

# --- the sources, through a private apt configuration --------------------------------------
apt_dir=$cache/apt
# The archive that this machine installs Debian 12 from, as its apt sources name it.
# shellcheck disable=SC2016 # apt's own $(FIELD) placeholders
archive=$(apt-get indextargets --format '$(RELEASE) $(TARGET_OF) $(REPO_URI)' |
  awk -v suite="$freetype_suite" '$1 == suite && $2 == "deb" { print $3; exit }')
[[ -n $archive ]] || skip "the machine's apt sources name no archive for $freetype_suite"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[[ -r $keyring ]] || skip "Debian's archive keyring $keyring is missing (debian-archive-keyring)"
source_apt_setup "$apt_dir" <<SOURCES || skip "$source_error"
deb-src [signed-by=$keyring] $archive $freetype_suite main
deb-src [signed-by=$keyring] $archive $allegro_suite main
SOURCES

echo "windows-libs.sh: reading the Sources indexes of $freetype_suite and $allegro_suite" >&2
source_apt_update "$apt_dir" || skip "$source_error"

downloads=$cache/downloads
source_downloads "$downloads"

# fetch PACKAGE VERSION: downloads the original tarball and sets $source_file to its path.
fetch() {
  local package=$1 version=$2 uris
  uris=$(apt-get source -q --print-uris "$package=$version" 2>&1) ||
    skip "apt has no source of $package $version (${uris##*$'\n'})"
  source_fetch "$uris" "$package" '\.orig\.tar\.[a-z0-9]+' "$downloads" || skip "$source_error"
}
fetch "$freetype_package" "$freetype_version"
freetype_tarball=$source_file
fetch "$allegro_package" "$allegro_version"
allegro_tarball=$source_file

# --- the builds ----------------------------------------------------------------------------
# Older keys' builds are dropped; the downloads and apt's lists stay.
find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name apt ! -name downloads ! -name "$key" \
  -exec rm -rf {} +
work=$cache/$key
rm -rf "$work"
mkdir -p "$work/src"
tar -xf "$freetype_tarball" -C "$work/src"
tar -xf "$allegro_tarball" -C "$work/src"
trap - ERR
freetype_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -name 'freetype-*' -type d)
allegro_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -name 'allegro5-*' -type d)

# Debian's tarball leaves out what Allegro's generators make; they ship in it.
(
  cd "$allegro_src"
  python3 misc/make_converters.py >/dev/null
  python3 misc/make_scanline_drawers.py >src/scanline_drawers.inc
  sh misc/gl_mkalias.sh
)

jobs=${WIREKIT_JOBS:-$(nproc)}
# The sources' paths as the tarballs name them, not this folder's: the libraries' file names
# end up in the demo, which is then the same whatever folder built it.
source scripts/prefix-map.sh
prefix_map=$work/prefix-map.cmake
write_prefix_map "$prefix_map" "$work/src"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
  -DCMAKE_PROJECT_INCLUDE="$prefix_map"
  # Hardened as above; one string of options without a path in it.
  "-DCMAKE_C_FLAGS=$hardening" "-DCMAKE_CXX_FLAGS=$hardening" -Wno-dev)
build_one() {
  local name=$1 src=$2
  shift 2
  echo "windows-libs.sh: building $name" >&2
  if ! { cmake -S "$src" -B "$work/build-$name" "${common[@]}" "$@" &&
    cmake --build "$work/build-$name" -j "$jobs" &&
    cmake --install "$work/build-$name"; } >"$work/$name.log" 2>&1; then
    tail -n 30 "$work/$name.log" >&2
    echo "windows-libs.sh: building $name failed; the whole log is $work/$name.log" >&2
    exit 1
  fi
}
build_one freetype "$freetype_src" "${freetype_flags[@]}"
build_one allegro "$allegro_src" "${allegro_flags[@]}"
# Allegro leaves out an addon whose dependency it did not find, and says so only in its log.
for library in freetype allegro-static allegro_font-static allegro_ttf-static; do
  if [[ ! -e $prefix/lib/lib$library.a ]]; then
    echo "windows-libs.sh: lib$library.a was not built; see $work/allegro.log" >&2
    exit 1
  fi
done
# Their licence texts as the tarballs carry them, for the notices of what the demo ships:
# FreeType's licences with the notices of its BDF and PCF drivers and of its bundled zlib
# (in zlib.h), and Allegro's.
install -D -m 644 -t "$prefix/share/doc/freetype" "$freetype_src/LICENSE.TXT" \
  "$freetype_src/docs/FTL.TXT" "$freetype_src/src/gzip/zlib.h"
install -D -m 644 "$freetype_src/src/bdf/README" "$prefix/share/doc/freetype/README.bdf"
install -D -m 644 "$freetype_src/src/pcf/README" "$prefix/share/doc/freetype/README.pcf"
install -D -m 644 -t "$prefix/share/doc/allegro5" "$allegro_src/LICENSE.txt"
rm -rf "$work/src" "$work"/build-*
touch "$work/built"
echo "$prefix"
