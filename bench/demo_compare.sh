#!/usr/bin/env bash
# Sets the demo of one build against another's in one run on one virtual X display: RUNS rounds
# of the bare window (demo_baseline), the other build's demo, this build's, and the bare window
# drawing one bitmap (demo_baseline --draw), then 5 alternating rounds of each build's
# font_load_bench on the bitmap font. Prints, for each demo, the median of its pairs with the
# bare window of the same round (wall time beyond the two seconds less the window's, and peak
# resident memory over the window's) with their quartiles, and the load's medians.
#   bench/demo_compare.sh OTHER [BUILD_DIR] [RUNS]   (defaults: build/release, 31)
# OTHER is a folder holding demo, sserife.fon and font_load_bench from another build (a copy of
# an older build's demo folder); BUILD_DIR a configured build with the demo and benchmarks on.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
other=$(realpath -m "${1:?usage: $0 OTHER [BUILD_DIR] [RUNS]}")
build=$(realpath -m "${2:-$here/build/release}")
runs=${3:-31}
cmake --build "$build" --target demo demo_baseline font_load_bench >/dev/null
this=$build/demo

work=$(mktemp -d)
source "$here/scripts/xvfb.sh"
start_xvfb "$work"

# run NAME FOLDER PROGRAM [ARGUMENT]: appends "wall_ms peak_kb" for one run to $work/NAME.
run() {
  local start end
  start=$EPOCHREALTIME
  (cd "$2" && /usr/bin/time -f %M -o "$work/rss" "./$3" "${@:4}") || { echo "$3 failed" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v kb="$(<"$work/rss")" \
    'BEGIN { printf "%.1f %d\n", (e - s) * 1000, kb }' >>"$work/$1"
}
median() {  # median of column $1 of file $2
  awk -v c="$1" '{ print $c }' "$2" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
quartiles() {  # "q1 to q3" of the numbers on stdin
  sort -g | awk '{ v[NR] = $1 } END { printf "%.3f to %.3f", v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }'
}

# One untimed run each, so that all start with the libraries and the font in the page cache.
run warm "$this" demo_baseline && run warm "$other" demo && run warm "$this" demo
for _ in $(seq "$runs"); do
  run window "$this" demo_baseline
  run other "$other" demo
  run this "$this" demo
  run drawing "$this" demo_baseline --draw
done
printf 'rounds: %d on Xvfb %s; bare window %.1f ms, %d KiB; drawing one bitmap %.1f ms, %d KiB\n' \
  "$runs" "$DISPLAY" "$(median 1 "$work/window")" "$(median 2 "$work/window")" \
  "$(median 1 "$work/drawing")" "$(median 2 "$work/drawing")"
for demo in other this; do
  for base in window drawing; do
    paste -d ' ' "$work/$demo" "$work/$base" | awk '{ print $1 - 2000 - $3, $2 / $4 }' >"$work/pairs"
    printf '%-5s against the %-7s: wall %+.1f ms (quartiles %s), memory %.3fx (quartiles %s)\n' \
      "$demo" "$base" "$(median 1 "$work/pairs")" "$(awk '{ print $1 }' "$work/pairs" | quartiles)" \
      "$(median 2 "$work/pairs")" "$(awk '{ print $2 }' "$work/pairs" | quartiles)"
  done
done
for _ in 1 2 3 4 5; do
  for demo in other this; do
    folder=$other
    [[ $demo == this ]] && folder=$this
    (cd "$folder" && ./font_load_bench --benchmark_filter=windowsBitmapFont \
      --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null) |
      awk -v d="$demo" '/_median/ { print d, $2 }'
  done
done >"$work/load"
for demo in other this; do
  echo "$demo: font_load_bench windowsBitmapFont medians (ms): $(awk -v d="$demo" '$1 == d { print $2 }' "$work/load" | paste -sd ' ')"
done
