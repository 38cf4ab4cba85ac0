#!/usr/bin/python3
"""Paired runs of the end-to-end payroll benchmark, for figures that the machine's drift
does not move: each run is a process of its own that calculates the payroll at 100 checks
and then, right after, at the larger size, so x_100 divides two payrolls measured back to
back. With a second program (an earlier build) the two programs alternate, run by run, on
the same cores. Prints, per program and size, the median of the runs with min and max.

  bench/paired_end_to_end.py [--runs 5] [--size 3000] [--cores 10-13] BENCH [BASE_BENCH]

BENCH is a bench_payroll of a Release build configured without QX_TEST_CXX_FLAGS.
"""
import argparse
import re
import statistics
import subprocess
import sys

COUNTERS = ("ms_per_check", "server_ms_per_check", "x_server", "x_100", "allocs_per_check")


def run_once(program, size, cores):
    command = ["taskset", "-c", cores, program,
               f"--benchmark_filter=BM_PayrollEndToEnd/(100|{size})/",
               "--benchmark_repetitions=1"]
    out = subprocess.run(command, capture_output=True, text=True, timeout=3600, check=True).stdout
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
        sys.exit(f"{program}: no figures for 100 and {size} checks:\n{out}")
    figures["own_x_100"] = figures[size]["own_ms_per_check"] / figures[100]["own_ms_per_check"]
    return figures


def spread(values):
    return f"{statistics.median(values):.2f} [{min(values):.2f}-{max(values):.2f}]"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size", type=int, default=3000)
    parser.add_argument("--cores", default="10-13")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    if args.runs < 5:
        sys.exit("at least 5 paired runs")
    runs = {p: [] for p in args.programs}
    for i in range(args.runs):
        for program in args.programs:
            runs[program].append(run_once(program, args.size, args.cores))
            print(f"run {i + 1} of {program} done", file=sys.stderr)
    for program, figures in runs.items():
        print(f"== {program} ({args.runs} runs, median [min-max])")
        for size in (100, args.size):
            cells = [f"{c} {spread([f[size][c] for f in figures])}"
                     for c in COUNTERS + ("own_ms_per_check",) if c in figures[0][size]]
            print(f"  {size:5d} checks: " + "; ".join(cells))
        print(f"  own x_100 (the product's time less the server's): "
              f"{spread([f['own_x_100'] for f in figures])}")


if __name__ == "__main__":
    main()
