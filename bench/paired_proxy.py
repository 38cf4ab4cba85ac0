#!/usr/bin/python3
"""Paired runs of the proxy-call benchmark (BM_ProxyCall of bench_core, encryption types 1
and 0, one caller, with its raw ping-pong in the same run): each run is a process of its own;
with a second program (an earlier build), or with --look-off (the first program with looking
switched off), the variants alternate, run by run, on the same cores. A run's figure is the
median of its 5 repetitions; the script prints, per variant and type, the median of the runs
with min and max, and the paired ratios of the first program's figures over each other
variant's. --hog runs the busy scene: a busy process on each core (bench/paired_runs.py).

  bench/paired_proxy.py [--runs 5] [--cores 10-13] [--hog [--hog-cores 2]] [--look-off]
                        BENCH [BASE_BENCH]

BENCH is a bench_core of a Release build configured without QX_TEST_CXX_FLAGS.
"""
import re
import sys

import paired_runs
from paired_runs import spread

TYPES = (1, 0)
COUNTERS = ("mean_us", "p50_us", "p99_us", "raw_p50_us", "x_raw", "floor_x_raw", "broker_cpu_us")
DEFAULT_CORES = "10-13"


def run_once(variant, cores):
    out = variant.run(cores, ["--benchmark_filter=BM_ProxyCall/[01]/iterations:10000/"],
                      timeout=3600)
    figures = {}
    for line in out.splitlines():
        m = re.match(r"BM_ProxyCall/(\d)/iterations:\d+/repeats:\d+/manual_time_median\s+"
                     r"([0-9.]+) us", line)
        if not m:
            continue
        values = {"mean_us": float(m.group(2))}
        for name, number, k in re.findall(r"(\w+)=([0-9.]+)(k?)", line):
            values[name] = float(number) * (1000 if k else 1)
        figures[int(m.group(1))] = values
    if any(t not in figures for t in TYPES):
        sys.exit(f"{variant.label}: no figures for types 1 and 0:\n{out}")
    return figures


def main():
    parser = paired_runs.argument_parser(__doc__.splitlines()[0], DEFAULT_CORES)
    args = parser.parse_args()
    variants, runs = paired_runs.paired(args, DEFAULT_CORES, run_once)
    for variant in variants:
        figures = runs[variant.label]
        print(f"== {variant.label} ({args.runs} runs, median [min-max])")
        for t in TYPES:
            cells = [f"{c} {spread([f[t][c] for f in figures])}" for c in COUNTERS
                     if c in figures[0][t]]
            print(f"  type {t}: " + "; ".join(cells))
    for row in paired_runs.ratio_rows(variants, runs, [
            (f"type {t} {c}", lambda f, t=t, c=c: f[t][c])
            for t in TYPES for c in ("mean_us", "p50_us", "p99_us")]):
        print(row)


if __name__ == "__main__":
    main()
