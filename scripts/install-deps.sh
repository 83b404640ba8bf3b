#!/usr/bin/env bash
# Installs the Debian 12 packages that a command of the project needs, only those missing:
#   install-deps.sh --demo     what scripts/run-demo.sh needs to build and show the demo
#   install-deps.sh            what scripts/test.sh needs: the demo's, and every test tool
#   install-deps.sh --windows  as the tests, and the mingw-w64 cross compiler and Wine for the
#                              32-bit Windows build, and then the demo's libraries for Windows,
#                              built from Debian's sources into the build root
#                              (scripts/windows-libs.sh; WIREKIT_BUILD_ROOT, default build/): if
#                              their sources cannot be had, it says why and goes on, and the
#                              Windows demo's tests are skipped.
# The tests also need the locales they run under (en_US, de_DE and tr_TR, UTF-8); missing ones
# are generated. As a user who is not root it prints the commands, and stops if packages are
# missing.
set -euo pipefail

mode=${1:---test}
case $mode in
  --demo | --test | --windows) ;;
  *)
    echo "usage: install-deps.sh [--demo | --windows]" >&2
    exit 2
    ;;
esac

# The demo: a compiler and CMake, Allegro with its TrueType addon, FreeType, the font it
# shows, and a virtual display with what finds and captures its window.
packages=(
  cmake ninja-build g++ pkg-config
  liballegro5-dev liballegro-ttf5-dev libfreetype-dev fonts-wine
  xvfb x11-utils imagemagick
)
locales=()
# The demo takes none of what its packages merely recommend (ImageMagick's Ghostscript and
# document tools, X's fonts and tools): 197 packages where there would be 423.
apt_options=()
[[ $mode == --demo ]] && apt_options=(--no-install-recommends)
if [[ $mode != --demo ]]; then
  packages+=(
    # the other compilers, the test and benchmark libraries, the linters
    clang libclang-rt-14-dev libfuzzer-14-dev libgtest-dev libgmock-dev libbenchmark-dev
    clang-format clang-tidy pyflakes3 shellcheck git python3 time
    # network faults in the connection's tests: namespaces of their own and a firewall in them
    nftables iproute2 util-linux
    # the outline fonts of the demo's tests
    fonts-liberation fonts-dejavu-core
    # the font's source, which goes with the demo's install component: apt's keyring for the
    # Sources indexes and xz for Wine's tarballs (scripts/font-source.sh)
    debian-archive-keyring xz-utils
    # the locales that the tests build and run under
    locales
  )
  locales=(en_US.UTF-8 de_DE.UTF-8 tr_TR.UTF-8)
fi
need_i386=0
if [[ $mode == --windows ]]; then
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
# locale -a names them in lower case without the dash: de_DE.utf8.
missing_locales=()
for l in "${locales[@]}"; do
  locale -a 2>/dev/null | grep -qxF "${l%%.*}.utf8" || missing_locales+=("$l")
done

if [[ $(id -u) != 0 ]]; then
  if [[ ${#missing[@]} != 0 || ${#missing_locales[@]} != 0 ]]; then
    echo "Missing Debian packages or locales; as root run:" >&2
    [[ $add_arch == 1 ]] && echo "  dpkg --add-architecture i386 && apt-get update" >&2
    [[ ${#missing[@]} != 0 ]] && echo "  apt-get install -y ${apt_options[*]} ${missing[*]}" >&2
    for l in "${missing_locales[@]}"; do
      printf "  sed -i 's/^# *%s UTF-8/%s UTF-8/' /etc/locale.gen\n" "$l" "$l" >&2
    done
    [[ ${#missing_locales[@]} != 0 ]] && echo "  locale-gen" >&2
    # Without them only the test that builds under another locale is skipped, saying why.
    [[ ${#missing[@]} == 0 ]] || exit 1
  fi
else
  if [[ ${#missing[@]} != 0 ]]; then
    echo "Installing: ${missing[*]}"
    [[ $add_arch == 1 ]] && dpkg --add-architecture i386
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q "${apt_options[@]}" "${missing[@]}"
  fi
  if [[ ${#missing_locales[@]} != 0 ]]; then
    # Enabled in /etc/locale.gen, so that a later locale-gen keeps them.
    echo "Generating the locales: ${missing_locales[*]}"
    for l in "${missing_locales[@]}"; do
      if grep -qE "^# *$l UTF-8\$" /etc/locale.gen; then
        sed -i "s/^# *\\($l UTF-8\\)\$/\\1/" /etc/locale.gen
      elif ! grep -qxF "$l UTF-8" /etc/locale.gen; then
        echo "$l UTF-8" >>/etc/locale.gen
      fi
    done
    locale-gen >/dev/null
  fi
fi

if [[ $need_i386 == 1 ]]; then
  cd "$(dirname "$0")/.."
  libs_status=0
  bash scripts/windows-libs.sh "${WIREKIT_BUILD_ROOT:-$PWD/build}" >/dev/null || libs_status=$?
  [[ $libs_status == 0 || $libs_status == 3 ]] || exit "$libs_status"
fi
