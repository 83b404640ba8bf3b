#!/usr/bin/env python3
"""Ratios of medians, with their spread, from one Google Benchmark run.

Usage: bench/ratios.py RESULT.json [--real] CASE BASELINE [CASE BASELINE ...]

RESULT.json comes from --benchmark_out=RESULT.json with repetitions. For each pair of run
names (as the benchmark prints them, e.g. BM_Encode_Base253/small:0) it prints both medians,
their ratio, and the interquartile range of the ratios of every pair of repetitions (CPU time,
or wall time with --real).
"""
import json
import statistics
import sys


def quartiles(values):
    values = sorted(values)
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def main(argv):
    real = "--real" in argv
    args = [a for a in argv if a != "--real"]
    if len(args) < 3 or len(args) % 2 == 0:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(args[0]) as f:
        runs = json.load(f)["benchmarks"]
    key = "real_time" if real else "cpu_time"
    times = {}
    units = {}
    for run in runs:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        times.setdefault(run["run_name"], []).append(run[key])
        units[run["run_name"]] = run["time_unit"]
    status = 0
    for case, baseline in zip(args[1::2], args[2::2]):
        if case not in times or baseline not in times:
            print(f"{case} / {baseline}: no runs", file=sys.stderr)
            status = 1
            continue
        a, b = times[case], times[baseline]
        ratio = statistics.median(a) / statistics.median(b)
        low, high = quartiles([x / y for x in a for y in b])
        print(f"{case}: {statistics.median(a):,.4g} {units[case]}  {baseline}: "
              f"{statistics.median(b):,.4g} {units[baseline]}  ratio {ratio:.2f}x "
              f"({low:.2f}-{high:.2f}), {len(a)}/{len(b)} runs")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
