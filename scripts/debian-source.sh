# shellcheck shell=bash disable=SC2034 # source_error and source_file are for the caller
# Sourced by the scripts that take files from Debian source packages (windows-libs.sh,
# font-source.sh): a private apt configuration in a folder of the caller's, whose deb-src
# entries the caller writes, and the download of one file of a source package, checked against
# the SHA-256 that the Sources index lists. The machine's own apt configuration stays as it is.
# A function that cannot do its part returns 1 with the reason in $source_error; the caller
# decides whether that skips or fails.

# source_apt_setup DIR: apt's state, cache and sources in DIR, with the deb-src lines read from
# standard input, and APT_CONFIG exported for them.
source_apt_setup() {
  local dir=$1
  mkdir -p "$dir"/{lists/partial,archives/partial,sources.list.d,preferences.d}
  : >"$dir/status"
  cat >"$dir/sources.list"
  if ! grep -q . "$dir/sources.list"; then
    source_error="the machine's apt sources name no Debian archive"
    return 1
  fi
  cat >"$dir/apt.conf" <<CONF
Dir::State "$dir";
Dir::State::Lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir";
Dir::Cache::Archives "$dir/archives";
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/sources.list.d";
Dir::Etc::Preferences "$dir/preferences";
Dir::Etc::PreferencesParts "$dir/preferences.d";
Acquire::Languages "none";
APT::Update::Error-Mode "any";
CONF
  export APT_CONFIG=$dir/apt.conf
}

# source_apt_update DIR: reads the Sources indexes (checked against the keyring the deb-src
# lines name); apt's output goes to DIR/update.log.
source_apt_update() {
  local dir=$1
  apt-get update -q >"$dir/update.log" 2>&1 && return 0
  source_error="apt could not read Debian's Sources indexes ($(grep -m1 -E '^(E|W):' "$dir/update.log" ||
    echo "see $dir/update.log"))"
  return 1
}

# source_downloads DIR: makes DIR, where the downloads go; apt's downloader drops root for a
# folder it may write to.
source_downloads() {
  mkdir -p "$1"
  if [[ $(id -u) == 0 ]] && id _apt >/dev/null 2>&1; then
    chown _apt "$1"
  fi
}

# source_fetch URIS PACKAGE PATTERN DOWNLOADS: of the files that `apt-get source --print-uris`
# listed in URIS, downloads the one of PACKAGE whose name ends in PATTERN (an extended regular
# expression) into DOWNLOADS, unless it is there already, and sets $source_file to its path.
source_fetch() {
  local uris=$1 package=$2 pattern=$3 downloads=$4 line url file size hash
  line=$(grep -E "^'[^']*' ${package}_[^ ]*${pattern} " <<<"$uris" | head -n1) || true
  if [[ -z $line ]]; then
    source_error="the Sources index lists no file like $pattern for $package"
    return 1
  fi
  read -r url file size hash <<<"$line"
  url=${url//\'/}
  if [[ $hash != SHA256:* ]]; then
    source_error="the Sources index gives no SHA-256 for $file"
    return 1
  fi
  if [[ ! -e $downloads/$file ]]; then
    echo "${0##*/}: fetching $file ($size bytes)" >&2
    if ! /usr/lib/apt/apt-helper -q download-file "$url" "$downloads/$file.part" "$hash" >&2; then
      source_error="$file could not be fetched with the Sources index's checksum"
      return 1
    fi
    mv "$downloads/$file.part" "$downloads/$file" || return 1
  fi
  source_file=$downloads/$file
}
