#!/usr/bin/env bash
# The demo's peak resident memory and time on font files given on the command line, each set
# against the genuine font in the same run. Every file is put under the name sserife.fon (a
# symbolic link to it) in a folder of its own and the demo is run there, the genuine font and
# each file in turn, RUNS times over, on one virtual X display; the bare window (demo_baseline)
# runs with them for scale. A run that has not ended after LIMIT seconds is killed and shows
# as hung. Per file: median wall time, median peak RSS and its ratio to the genuine font's,
# the exit statuses seen and the demo's first line on stderr. A FONT that is no file but the
# name of a case of demo/test_support/craft_fonts.py (--list names them) is written by it.
#   bench/demo_font_rss.sh [-b BUILD_DIR] [-n RUNS] [-t LIMIT] FONT...
# e.g. the fonts that are no Windows font and the outline fonts:
#   bench/demo_font_rss.sh bdf_bomb_1mib bdf_bomb_4mib dejavu_sans dejavu_upem_1024 \
#     dejavu_upem_256 dejavu_upem_64 dejavu_upem_32 blank_default_char
# (defaults: build/release, 5 runs, 60 s). BUILD_DIR is a configured build with the demo and
# benchmarks on (the release preset is), or a folder that holds demo, demo_baseline and
# sserife.fon as a build leaves them (a copy of an older build, to compare).
set -euo pipefail
# Figures are written, read and sorted with a decimal point, whatever the user's locale.
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/release
runs=5
limit=60
while getopts b:n:t: option; do
  case $option in
    b) build=$(realpath -m "$OPTARG") ;;
    n) runs=$OPTARG ;;
    t) limit=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
(($# > 0)) || {
  echo "usage: $0 [-b BUILD_DIR] [-n RUNS] [-t LIMIT] FONT..." >&2
  exit 2
}
if [[ -f $build/CMakeCache.txt ]]; then
  cmake --build "$build" --target demo demo_baseline >/dev/null
  bin=$build/demo
elif [[ -x $build/demo && -x $build/demo_baseline && -f $build/sserife.fon ]]; then
  bin=$build
else
  echo "no configured build in $build (cmake --preset release -B $build), nor the demo" >&2
  exit 1
fi

work=$(mktemp -d)
source "$here/scripts/xvfb.sh"
start_xvfb "$work"

# Case folders: base for the bare window, 0 the genuine font beside the demo, 1.. the files
# given.
labels=("genuine: $bin/sserife.fon")
mkdir "$work/base" "$work/0"
ln -s "$bin/sserife.fon" "$work/0/sserife.fon"
i=0
for font in "$@"; do
  i=$((i + 1))
  mkdir "$work/$i"
  craft=$here/demo/test_support/craft_fonts.py
  # grep reads the whole list, so that the writer never meets a closed pipe.
  if [[ ! -e $font ]] && python3 "$craft" --list | grep -x "$font" >/dev/null; then
    python3 "$craft" "$font" "$work/$i/sserife.fon"
  else
    [[ -e $font ]] || { echo "no such file or crafted case: $font" >&2; exit 1; }
    ln -s "$(realpath "$font")" "$work/$i/sserife.fon"
  fi
  labels+=("$font")
done

# run CASE PROGRAM: appends "wall_ms peak_kb exit" for one run of PROGRAM in the case's folder
# to $work/CASE.runs, and the first line of its stderr to $work/CASE.err.
run() {
  local start end status=0
  rm -f "$work/rss"
  start=$EPOCHREALTIME
  (cd "$work/$1" && /usr/bin/time -f %M -o "$work/rss" timeout -s KILL "$limit" "$2" \
    2>"$work/stderr" >/dev/null) || status=$?
  end=$EPOCHREALTIME
  # GNU time adds a line of its own when the program did not exit 0.
  awk -v s="$start" -v e="$end" -v kb="$(tail -n 1 "$work/rss")" -v x="$status" \
    'BEGIN { printf "%.1f %d %d\n", (e - s) * 1000, kb, x }' >>"$work/$1.runs"
  head -n 1 "$work/stderr" >>"$work/$1.err"
}

median() {  # median of column $1 of file $2
  awk -v c="$1" '{ print $c }' "$2" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One untimed run, so that the libraries and the genuine font are in the page cache.
run 0 "$bin/demo" && rm -f "$work/0.runs" "$work/0.err"
for _ in $(seq "$runs"); do
  run base "$bin/demo_baseline"
  for c in $(seq 0 "$i"); do run "$c" "$bin/demo"; done
done

genuine_kb=$(median 2 "$work/0.runs")
printf 'runs: %d of each, in turn, on Xvfb %s; killed after %d s (exit 137: hung)\n' \
  "$runs" "$DISPLAY" "$limit"
printf '%-10s %10s %10s %8s  %-9s %s\n' case "wall ms" "peak KiB" "x genuine" exits stderr
row() {  # row LABEL CASE
  local exits message
  exits=$(awk '{ print $3 }' "$work/$2.runs" | sort -n | uniq | paste -sd /)
  message=$(sort "$work/$2.err" 2>/dev/null | uniq | paste -sd '|')
  awk -v l="$1" -v w="$(median 1 "$work/$2.runs")" -v k="$(median 2 "$work/$2.runs")" \
    -v g="$genuine_kb" -v x="$exits" -v m="$message" \
    'BEGIN { printf "%-10s %10.1f %10d %8.2f  %-9s %s\n", l, w, k, k / g, x, m }'
}
row window base
for c in $(seq 0 "$i"); do
  row "$c" "$c"
done
echo
for c in $(seq 0 "$i"); do
  echo "$c: ${labels[$c]}"
done
