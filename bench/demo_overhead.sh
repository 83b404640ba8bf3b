#!/usr/bin/env bash
# Times the demo against its baseline (demo_baseline: start Allegro with the same font and
# TrueType addons, open the same 640x480 display, flip once, shut down) on one virtual X
# display, alternating the two over several runs, and prints the medians: the demo's time beyond
# its two-second wait is its overhead, to be set against the baseline's whole time. Also the peak
# resident memory of each and the ratio of the two, the FreeType libraries and faces that one
# run of the demo makes (counted by preloading libdemo_freetype_count.so, where it is built),
# and then, on the same display, font_load_bench: the demo's loader on Wine's sserife.fon
# against an outline font through the TrueType addon, and the loader's read of the file against
# a stream read.
#   bench/demo_overhead.sh [BUILD_DIR] [RUNS]   (defaults: build/release, 21)
# BUILD_DIR is a configured build with the demo and benchmarks on (the release preset is), or a
# folder that holds demo, demo_baseline, sserife.fon and font_load_bench as a build leaves them
# (a copy of an older build, to compare; its libdemo_freetype_count.so is used if it is there).
set -euo pipefail
# Figures are written, read and sorted with a decimal point, whatever the user's locale.
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$here/build/release}")
runs=${2:-21}
shown_ms=2000
goal_ms=15

if [[ -f $build/CMakeCache.txt ]]; then
  targets=(demo demo_baseline font_load_bench)
  grep -q '^demo_freetype_count' <(cmake --build "$build" --target help 2>/dev/null) &&
    targets+=(demo_freetype_count)
  cmake --build "$build" --target "${targets[@]}" >/dev/null
  cd "$build/demo"
elif [[ -x $build/demo && -x $build/demo_baseline && -f $build/sserife.fon ]]; then
  cd "$build"
else
  echo "no configured build in $build (cmake --preset release -B $build), nor the demo" >&2
  exit 1
fi

work=$(mktemp -d)
source "$here/scripts/xvfb.sh"
start_xvfb "$work"

# run PROGRAM [ARGUMENT]: appends "wall_ms peak_kb" for one run of ./PROGRAM to $work/PROGRAM
# (to $work/PROGRAM-ARGUMENT with an argument).
run() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/rss" "./$1" "${@:2}" || { echo "$1 failed" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v kb="$(<"$work/rss")" \
    'BEGIN { printf "%.1f %d\n", (e - s) * 1000, kb }' >>"$work/$1${2:+-${2#--}}"
}

median() {  # median of column $1 of file $2
  awk -v c="$1" '{ print $c }' "$2" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

quartiles() {  # "q1-q3" of column $1 of file $2
  awk -v c="$1" '{ print $c }' "$2" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.2f-%.2f", v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }'
}

# One untimed run each, so that both start with the libraries and the font in the page cache.
run demo_baseline && run demo && rm -f "$work/demo_baseline" "$work/demo"
for _ in $(seq "$runs"); do
  run demo_baseline
  run demo
  run demo_baseline --draw
done

base_ms=$(median 1 "$work/demo_baseline")
demo_ms=$(median 1 "$work/demo")
# The overhead and the memory ratio of each pair, so that a slow moment of the machine hits
# both sides of it.
paste -d ' ' "$work/demo" "$work/demo_baseline" |
  awk -v w="$shown_ms" '{ print $1 - w - $3, $2 / $4 }' >"$work/pairs"
pair_ms=$(median 1 "$work/pairs")
awk -v b="$base_ms" -v d="$demo_ms" -v w="$shown_ms" -v p="$pair_ms" -v g="$goal_ms" \
    -v n="$runs" -v bkb="$(median 2 "$work/demo_baseline")" -v dkb="$(median 2 "$work/demo")" \
    -v spread="$(quartiles 1 "$work/pairs")" -v ratio="$(median 2 "$work/pairs")" \
    -v rspread="$(quartiles 2 "$work/pairs")" '
BEGIN {
  o = d - w
  printf "runs: %d of each, alternating, on Xvfb %s\n", n, ENVIRON["DISPLAY"]
  printf "baseline (addons, display, flip once): median wall %8.1f ms\n", b
  printf "demo:                              median wall %8.1f ms, beyond its %d ms: %.1f ms\n", d, w, o
  printf "demo overhead - baseline:          %+.1f ms (median of pairs %+.1f ms, quartiles %s)\n", o - b, p, spread
  printf "peak resident memory (median):     baseline %d KiB, demo %d KiB (+%d KiB), %.2fx (pairs %.2fx, quartiles %s)\n", bkb, dkb, dkb - bkb, dkb / bkb, ratio, rspread
  printf "goal, overhead <= baseline + %d ms: %s by the medians, %s by the pairs\n", g,
         (o - b <= g) ? "met" : "NOT met", (p <= g) ? "met" : "NOT met"
}'
if grep -q -- --draw demo_baseline 2>/dev/null; then
  printf 'baseline drawing one 64x140 bitmap: median wall %.1f ms, peak resident memory %d KiB\n' \
    "$(median 1 "$work/demo_baseline-draw")" "$(median 2 "$work/demo_baseline-draw")"
fi

if [[ -f libdemo_freetype_count.so ]]; then
  # LD_PRELOAD splits its list at spaces and colons: preloaded from a copy in the work folder.
  cp libdemo_freetype_count.so "$work/"
  WIREKIT_FREETYPE_COUNT=$work/freetype LD_PRELOAD=$work/libdemo_freetype_count.so ./demo
  echo "FreeType in one run of the demo: $(<"$work/freetype")"
fi

echo
./font_load_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true 2>&1 | grep -E '^(windows|outline|read|Benchmark|-)'
