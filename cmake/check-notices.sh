#!/usr/bin/env bash
# Checks the demo's third-party notices and licence against the files they are made from:
#   check-notices.sh NOTICES LICENSE NOTICE-SOURCES
# NOTICE-SOURCES lists the licence files, a line each, its fields split by tabs: "whole FILE"
# (every line of it is in the notices), "section FILE FIRST END" (its lines from the line FIRST
# to the line before END are), "until FILE LAST" (its lines up to the one holding LAST are),
# "before FILE TEXT" (its lines before the first one holding TEXT are), "debian FILE PATH
# [EXCLUDE]" (the paragraphs of a Debian copyright file for files under PATH, but not EXCLUDE,
# are), "debian-license FILE NAME" (its paragraph of the licence NAME is), "linked COPYRIGHT
# MAP" (the paragraphs of the mingw-w64 copyright file for what the link map shows linked are
# there, those for named sources it does not show are not), "credit FTL.TXT freetype.h"
# (FreeType's credit line, with the year of that header), "font-copyright FONT" (the
# copyright strings in the font file are), "absent TEXT" (no line holds TEXT) and "license
# FILE" (the project's licence, byte for byte but for its line ends).
# Files whose name ends in .txt are for Windows: every line of theirs must end in CR LF.
set -euo pipefail
sources=$3
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# check_line_ends FILE: a Windows text file has CR LF at the end of every line; prints the
# file without the CRs.
check_line_ends() {
  if [[ $1 == *.txt ]]; then
    local bare
    bare=$(grep -c -v $'\r$' "$1" || true)
    if [[ $bare != 0 ]]; then
      echo "$1 has $bare lines that do not end in CR LF" >&2
      failed=1
    fi
  fi
  tr -d '\r' <"$1"
}
check_line_ends "$1" >"$work/notices"
check_line_ends "$2" >"$work/license"
notices=$work/notices
license=$work/license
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
  if [[ $kind == absent ]]; then
    if grep -qF -- "$file" "$notices"; then
      echo "$1 holds \"$file\", which it must not: $(grep -m1 -F -- "$file" "$notices")" >&2
      failed=1
    else
      echo "notices: without \"$file\""
    fi
    continue
  fi
  if [[ ! -f $file ]]; then
    echo "The licence file $file is missing" >&2
    exit 1
  fi
  case $kind in
    whole) lines_present "whole $file" <"$file" ;;
    section) awk -v first="$a" -v end="$b" '$0 == first { on = 1 } on && $0 == end { exit } on { print }' \
      "$file" | lines_present "$file ($a)" ;;
    until) awk -v last="$a" '{ print } index($0, last) { exit }' "$file" | lines_present "$file" ;;
    before) awk -v text="$a" 'index($0, text) { exit } { print }' "$file" | lines_present "$file" ;;
    linked)
      # What the map shows linked of the runtime, by source name: lib32_libmingwex_a-gdtoa.o
      # is gdtoa, libwinpthread_la-mutex.o winpthreads' mutex; crt2.o is the start-up code.
      members=$(grep -oE '^[^ ]*/lib[a-z0-9_]+\.a\((lib32_lib[a-z0-9_]+_a|libwinpthread_la)-[^)]+\.o\)$' "$a" |
        sed -E 's/.*\((lib32_lib[a-z0-9_]+_a|libwinpthread_la)-([^)]+)\.o\)$/\1 \2/' | LC_ALL=C sort -u)
      grep -q '^LOAD .*crt2\.o$' "$a" || { echo "$a shows no crt2.o" >&2; failed=1; }
      # Each paragraph under the runtime's folders: linked when it names a source the map shows,
      # or the whole start-up folder, or winpthreads with any of its objects linked; not when
      # every source it names is a file the map does not show.
      while IFS= read -r -d '' paragraph; do
        files=$(awk '/^Files:/ { on = 1; sub(/^Files:/, "") } /^[A-Za-z-]+:/ && !/^Files:/ { on = 0 } on { print }' <<<"$paragraph" | tr -s ' \t' '\n' | sed '/^$/d')
        grep -qE '^mingw-w64-(crt|libraries/winpthreads)/' <<<"$files" || continue
        grep -q 'tests_pthread' <<<"$files" && continue
        linked=no
        decided=yes
        while read -r path; do
          name=${path##*/}
          stem=${name%.*}
          case $path in
            mingw-w64-crt/crt/\*) linked=yes ;;
            mingw-w64-libraries/winpthreads/\*)
              grep -q '^libwinpthread_la ' <<<"$members" && linked=yes ;;
            mingw-w64-libraries/*.h)
              grep -q '^libwinpthread_la ' <<<"$members" && linked=yes ;;
            mingw-w64-libraries/*) grep -qxF "libwinpthread_la $stem" <<<"$members" && linked=yes ;;
            *)
              # A pattern in the name proper decides nothing; one for its extension (gmon.*)
              # names the source.
              if [[ $stem == *'*'* ]]; then
                decided=no
              elif [[ $name == *.c || $name == *.S || $name == *.cpp || $name == *.'*' ]]; then
                grep -qE "^lib32_lib[a-z0-9_]+_a $stem\$" <<<"$members" && linked=yes
              fi
              ;;
          esac
        done <<<"$files"
        first=$(head -n1 <<<"$files")
        if [[ $linked == yes ]]; then
          lines_present "$file (Files: $first)" <<<"$paragraph"
        elif [[ $decided == yes ]] && grep -qxF "Files: $first" "$notices"; then
          echo "$1 holds the paragraph for $first, which demo.exe does not link" >&2
          failed=1
        fi
      done < <(awk -v RS= -v ORS='\0' '/^Files:/' "$file")
      ;;
    font-copyright)
      holders=$(LC_ALL=C grep -aoE 'Copyright [ -~]+' "$file" | sed 's/ *$//' | LC_ALL=C sort -u)
      if [[ -z $holders ]]; then
        echo "$file holds no copyright string" >&2
        failed=1
      else
        lines_present "$file's copyright strings" <<<"$holders"
      fi
      ;;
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
      if ! cmp -s <(tr -d '\r' <"$file") "$license"; then
        echo "$2 is not $file" >&2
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
