#!/usr/bin/python3
"""Paired runs of the end-to-end payroll benchmark, for figures that the machine's drift
does not move: each run is a process of its own that calculates the payroll at 100 checks
and then, right after, at the larger size, so x_100 divides two payrolls measured back to
back. With a second program (an earlier build), or with --look-off (the first program with
looking switched off), the variants alternate, run by run, on the same cores. Prints, per
variant and size, the median of the runs with min and max, and the paired ratios of the first
program's figures over each other variant's. --hog runs the busy scene: a busy process on
each core (bench/paired_runs.py).

  bench/paired_end_to_end.py [--runs 5] [--size 3000] [--cores 10-13]
                             [--hog [--hog-cores 2]] [--look-off] BENCH [BASE_BENCH]

BENCH is a bench_payroll of a Release build configured without QX_TEST_CXX_FLAGS.
"""
import re
import sys

import paired_runs
from paired_runs import spread

COUNTERS = ("ms_per_check", "server_ms_per_check", "x_server", "x_100", "main_cpu_ms_per_check",
            "allocs_per_check")
DEFAULT_CORES = "10-13"


def run_once(variant, size, cores):
    out = variant.run(cores, [f"--benchmark_filter=BM_PayrollEndToEnd/(100|{size})/",
                              "--benchmark_repetitions=1"], timeout=3600)
    figures = {}
    for line in out.splitlines():
        m = re.match(r"BM_PayrollEndToEnd/(\d+)/iterations:1/manual_time\s", line)
        if not m:
            continue
        values = {}
        for name, number, k in re.findall(r"(\w+)=([0-9.]+)(k?)", line):
            values[name] = float(number) * (1000 if k else 1)
        # The product's own time: the wall time less the fake server's work.
        values["own_ms_per_check"] = values["ms_per_check"] - values["server_ms_per_check"]
        figures[int(m.group(1))] = values
    if 100 not in figures or size not in figures:
        sys.exit(f"{variant.label}: no figures for 100 and {size} checks:\n{out}")
    figures["own_x_100"] = figures[size]["own_ms_per_check"] / figures[100]["own_ms_per_check"]
    return figures


def main():
    parser = paired_runs.argument_parser(__doc__.splitlines()[0], DEFAULT_CORES)
    parser.add_argument("--size", type=int, default=3000)
    args = parser.parse_args()
    variants, runs = paired_runs.paired(args, DEFAULT_CORES,
                                        lambda v, cores: run_once(v, args.size, cores))
    for variant in variants:
        figures = runs[variant.label]
        print(f"== {variant.label} ({args.runs} runs, median [min-max])")
        for size in (100, args.size):
            cells = [f"{c} {spread([f[size][c] for f in figures])}"
                     for c in COUNTERS + ("own_ms_per_check",) if c in figures[0][size]]
            print(f"  {size:5d} checks: " + "; ".join(cells))
        print(f"  own x_100 (the product's time less the server's): "
              f"{spread([f['own_x_100'] for f in figures])}")
    size = args.size
    for row in paired_runs.ratio_rows(variants, runs, [
            (f"ms_per_check at {size}", lambda f: f[size]["ms_per_check"]),
            (f"x_server at {size}", lambda f: f[size]["x_server"]),
            (f"main_cpu_ms_per_check at {size}", lambda f: f[size].get("main_cpu_ms_per_check", 0))]):
        print(row)


if __name__ == "__main__":
    main()
