#!/usr/bin/env bash
# Times the demo against its baseline (demo_baseline: start Allegro, open the same 640x480
# display, flip once) on one virtual X display, alternating the two over several runs, and
# prints the medians: the demo's time beyond its two-second wait is its overhead, to be set
# against the baseline's whole time. Also the peak resident memory of each, and then, on the
# same display, font_load_bench: the demo's loader on Wine's sserife.fon against the outline
# font through the TrueType addon, and the loader's read of the file against a stream read.
#   bench/demo_overhead.sh [BUILD_DIR] [RUNS]   (defaults: build/release, 21)
# BUILD_DIR is a configured build with the demo and benchmarks on (the release preset is).
set -euo pipefail
# Figures are written, read and sorted with a decimal point, whatever the user's locale.
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$here/build/release}")
runs=${2:-21}
shown_ms=2000
goal_ms=50

[[ -f $build/CMakeCache.txt ]] || {
  echo "no configured build in $build (cmake --preset release -B $build)" >&2
  exit 1
}
cmake --build "$build" --target demo demo_baseline font_load_bench >/dev/null
cd "$build/demo"

work=$(mktemp -d)
source "$here/scripts/xvfb.sh"
start_xvfb "$work"

# run PROGRAM: appends "wall_ms peak_kb" for one run of ./PROGRAM to $work/PROGRAM.
run() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/rss" "./$1" || { echo "$1 failed" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v kb="$(<"$work/rss")" \
    'BEGIN { printf "%.1f %d\n", (e - s) * 1000, kb }' >>"$work/$1"
}

median() {  # median of column $1 of file $2
  awk -v c="$1" '{ print $c }' "$2" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One untimed run each, so that both start with the libraries and the font in the page cache.
run demo_baseline && run demo && rm -f "$work/demo_baseline" "$work/demo"
for _ in $(seq "$runs"); do
  run demo_baseline
  run demo
done

base_ms=$(median 1 "$work/demo_baseline")
demo_ms=$(median 1 "$work/demo")
# The overhead of each pair, so that a slow moment of the machine hits both sides of it.
paste -d ' ' "$work/demo" "$work/demo_baseline" |
  awk -v w="$shown_ms" '{ print $1 - w - $3 }' >"$work/pairs"
pair_ms=$(median 1 "$work/pairs")
awk -v b="$base_ms" -v d="$demo_ms" -v w="$shown_ms" -v p="$pair_ms" -v g="$goal_ms" \
    -v n="$runs" -v bkb="$(median 2 "$work/demo_baseline")" -v dkb="$(median 2 "$work/demo")" '
BEGIN {
  o = d - w
  printf "runs: %d of each, alternating, on Xvfb %s\n", n, ENVIRON["DISPLAY"]
  printf "baseline (open display, flip once): median wall %8.1f ms\n", b
  printf "demo:                              median wall %8.1f ms, beyond its %d ms: %.1f ms\n", d, w, o
  printf "demo overhead - baseline:          %+.1f ms (median of pairs %+.1f ms); ratio %.2f\n", o - b, p, o / b
  printf "peak resident memory (median):     baseline %d KiB, demo %d KiB (+%d KiB)\n", bkb, dkb, dkb - bkb
  printf "goal, overhead <= baseline + %d ms: %s by the medians, %s by the pairs\n", g,
         (o - b <= g) ? "met" : "NOT met", (p <= g) ? "met" : "NOT met"
}'

echo
./font_load_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true 2>&1 | grep -E '^(windows|outline|read|Benchmark|-)'
