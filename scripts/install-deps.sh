#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and tests need, only those missing.
# With --windows, also the mingw-w64 cross compiler and Wine for the 32-bit Windows build,
# and then the demo's libraries for Windows, built from Debian's sources into the build root
# (scripts/windows-libs.sh; WIREKIT_BUILD_ROOT, default build/): if their sources cannot be
# had, it says why and goes on, and the Windows demo's tests are skipped.
# As a user who is not root it prints the one apt-get line and stops.
set -euo pipefail

packages=(
  # build and tests
  cmake ninja-build g++ clang libclang-rt-14-dev libfuzzer-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang-format clang-tidy pyflakes3
  # network faults in the connection's tests: namespaces of their own and a firewall in them
  nftables iproute2 util-linux
  # the demo: Allegro with its TrueType addon, FreeType, the font it shows (and an outline
  # font for its tests), a virtual display
  liballegro5-dev liballegro-ttf5-dev libfreetype-dev pkg-config fonts-wine fonts-liberation fonts-dejavu-core
  xvfb x11-utils imagemagick python3 time
  # the font's source, which goes with the demo's install component: apt's keyring for the
  # Sources indexes and xz for Wine's tarballs (scripts/font-source.sh)
  debian-archive-keyring xz-utils
)
need_i386=0
if [[ ${1:-} == --windows ]]; then
  # and for the demo's libraries, built from Debian's sources: apt's keyring for the Sources
  # indexes and xz for FreeType's tarball
  packages+=(g++-mingw-w64-i686 googletest wine wine32:i386 debian-archive-keyring xz-utils)
  need_i386=1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done
if [[ $need_i386 == 1 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  add_arch=1
else
  add_arch=0
fi
if [[ ${#missing[@]} != 0 ]]; then
  if [[ $(id -u) != 0 ]]; then
    echo "Missing Debian packages; as root run:" >&2
    [[ $add_arch == 1 ]] && echo "  dpkg --add-architecture i386 && apt-get update" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi

  echo "Installing: ${missing[*]}"
  [[ $add_arch == 1 ]] && dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi

if [[ $need_i386 == 1 ]]; then
  cd "$(dirname "$0")/.."
  libs_status=0
  bash scripts/windows-libs.sh "${WIREKIT_BUILD_ROOT:-$PWD/build}" >/dev/null || libs_status=$?
  [[ $libs_status == 0 || $libs_status == 3 ]] || exit "$libs_status"
fi
