#!/usr/bin/env bash
# Checks the demo's third-party notices and licence against the files they are made from:
#   check-notices.sh NOTICES LICENSE NOTICE-SOURCES
# NOTICE-SOURCES lists the licence files, a line each, its fields split by tabs: "whole FILE"
# (every line of it is in the notices), "section FILE FIRST END" (its lines from the line FIRST to the line before
# END are), "until FILE LAST" (its lines up to the one holding LAST are), "debian FILE PATH
# [EXCLUDE]" (the paragraphs of a Debian copyright file for files under PATH, but not EXCLUDE,
# are), "debian-license FILE NAME" (its paragraph of the licence NAME is), "credit FTL.TXT
# freetype.h" (FreeType's credit line, with the year of that header) and "license FILE" (the
# project's licence, byte for byte).
set -euo pipefail
notices=$1
license=$2
sources=$3
failed=0
# lines_present WHAT: the lines on stdin, each somewhere in the notices as a whole line.
lines_present() {
  local missing
  missing=$(grep -vxF -f "$notices" || true)
  if [[ -n $missing ]]; then
    printf '%s lacks lines of %s:\n%s\n' "$notices" "$1" "$(head -n 5 <<<"$missing")" >&2
    failed=1
  fi
}
while IFS=$'\t' read -r kind file a b; do
  [[ -n $kind ]] || continue
  if [[ ! -f $file ]]; then
    echo "The licence file $file is missing" >&2
    exit 1
  fi
  case $kind in
    whole) lines_present "whole $file" <"$file" ;;
    section) awk -v first="$a" -v end="$b" '$0 == first { on = 1 } on && $0 == end { exit } on { print }' \
      "$file" | lines_present "$file ($a)" ;;
    until) awk -v last="$a" '{ print } index($0, last) { exit }' "$file" | lines_present "$file" ;;
    debian) awk -v RS= -v path="$a" -v exclude="$b" \
      '(index($0, "Files: " path) == 1 || index($0, "\n       " path)) && (exclude == "" || !index($0, exclude)) { print }' \
      "$file" | lines_present "$file ($a)" ;;
    debian-license) awk -v RS= -v name="$a" 'index($0, "License: " name "\n") == 1 { print }' "$file" |
      lines_present "$file ($a)" ;;
    credit)
      year=$(grep -m1 -o -E 'Copyright \(C\) [0-9]+-[0-9]+ by' "$a" | grep -o -E '[0-9]+ by' | cut -d' ' -f1)
      credit=$(awk '/Portions of this software/ { on = 1 } on && /"""/ { exit } on { print }' "$file" |
        tr -s ' \n' ' ' | sed -e 's/^ *//' -e 's/ *$//' -e "s/<year>/$year/")
      if [[ -z $year ]] || ! grep -qF -- "$credit" "$notices"; then
        echo "$notices lacks FreeType's credit line: $credit" >&2
        failed=1
      fi
      ;;
    license)
      if ! cmp -s "$file" "$license"; then
        echo "$license is not $file" >&2
        failed=1
      fi
      ;;
    *)
      echo "Unknown kind of notice source: $kind" >&2
      exit 1
      ;;
  esac
  [[ $failed == 0 ]] && echo "notices: $kind $(basename "$file") ${a:-}"
done <"$sources"
[[ $failed == 0 ]] || exit 1
