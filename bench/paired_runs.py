"""Shared parts of the paired-run scripts (paired_end_to_end.py, paired_proxy.py): the
variants that alternate run by run, the busy scene's CPU hog and the median [min-max] form.

A variant is a benchmark program with an environment of its own: each program of the command
line, and with --look-off the first program again with QX_RESPONSE_LOOK=0 (the session's
callers then sleep on their answers at once; an earlier build given as the second program
may not know the switch). The variants run one after another in every
paired repetition, on the same cores, so drift moves them alike.

The busy scene (--hog): the runs on --cores, else on the first --hog-cores (2) CPUs the script
may use, with one busy process per core, pinned to it, started before the first run
and stopped after the last (also when the script fails or is interrupted). The
benchmark then shares every one of its cores with a program that never sleeps, as on a
clerk's desktop with other programs running or a virtual machine with two processors.
"""
import argparse
import ctypes
import os
import signal
import statistics
import subprocess
import sys

LOOK_SWITCH = "QX_RESPONSE_LOOK"


def add_arguments(parser, default_cores):
    parser.add_argument("--runs", type=int, default=5, help="paired repetitions (at least 5)")
    parser.add_argument("--cores", default=None,
                        help=f"CPUs to pin to (default {default_cores}; with --hog the first "
                             "--hog-cores the script may use)")
    parser.add_argument("--hog", action="store_true",
                        help="the busy scene: a busy process on each core while the runs last")
    parser.add_argument("--hog-cores", type=int, default=2, metavar="N",
                        help="the busy scene's cores without --cores (default 2)")
    parser.add_argument("--look-off", action="store_true",
                        help=f"pair the first program with itself run with {LOOK_SWITCH}=0")
    parser.add_argument("programs", nargs="+")


def cores_of(args, default_cores):
    if args.cores:
        return args.cores
    if args.hog:
        return ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:args.hog_cores])
    return default_cores


def cpu_list(cores):
    """The CPUs of a taskset list such as "0,1" or "10-13"."""
    cpus = []
    for part in cores.split(","):
        first, _, last = part.partition("-")
        cpus.extend(range(int(first), int(last or first) + 1))
    return cpus


class Variant:
    def __init__(self, program, look_off=False):
        self.program = program
        self.look_off = look_off
        self.label = program + (f" ({LOOK_SWITCH}=0)" if look_off else "")

    def environment(self):
        env = dict(os.environ)
        env.pop(LOOK_SWITCH, None)
        if self.look_off:
            env[LOOK_SWITCH] = "0"
        return env

    def run(self, cores, arguments, timeout):
        command = ["taskset", "-c", cores, self.program] + arguments
        return subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                              check=True, env=self.environment()).stdout


def variants_of(args):
    variants = [Variant(p) for p in args.programs]
    if args.look_off:
        variants.insert(1, Variant(args.programs[0], look_off=True))
    return variants


class Hog:
    """One busy process per CPU, each pinned to its CPU, for the life of the `with`."""

    def __init__(self, cpus):
        self.cpus = cpus
        self.processes = []

    def __enter__(self):
        # A terminated script still stops its hogs: the `with` unwinds on SystemExit, and a
        # hog is killed by the kernel when the script dies without unwinding.
        self.previous = signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        libc = ctypes.CDLL(None, use_errno=True)
        pr_set_pdeathsig = 1
        for cpu in self.cpus:
            self.processes.append(subprocess.Popen(
                [sys.executable, "-c", "while True: pass"],
                preexec_fn=lambda cpu=cpu: (os.sched_setaffinity(0, {cpu}),
                                            libc.prctl(pr_set_pdeathsig, signal.SIGKILL))))
        return self

    def __exit__(self, *exc):
        for p in self.processes:
            p.kill()
        for p in self.processes:
            p.wait()
        signal.signal(signal.SIGTERM, self.previous)
        return False


def spread(values, digits=2):
    return (f"{statistics.median(values):.{digits}f} "
            f"[{min(values):.{digits}f}-{max(values):.{digits}f}]")


def paired(args, default_cores, run_once):
    """Runs every variant once per paired repetition; gives {variant label: [figures]}."""
    if args.runs < 5:
        sys.exit("at least 5 paired runs")
    cores = cores_of(args, default_cores)
    variants = variants_of(args)
    runs = {v.label: [] for v in variants}
    scene = f"cores {cores}" + (", a busy process on each" if args.hog else "")
    print(f"# {scene}; {args.runs} paired runs", file=sys.stderr)

    def all_runs():
        for i in range(args.runs):
            for v in variants:
                runs[v.label].append(run_once(v, cores))
                print(f"run {i + 1} of {v.label} done", file=sys.stderr)

    if args.hog:
        with Hog(cpu_list(cores)):
            all_runs()
    else:
        all_runs()
    print(f"scene: {scene}")
    return variants, runs


def ratio_rows(variants, runs, figures):
    """The paired ratios of the first variant's figures over each other variant's (a figure
    is a function of one run's figures), as "name median [min-max]" texts."""
    rows = []
    first = variants[0]
    for other in variants[1:]:
        cells = []
        for name, figure in figures:
            ratios = [figure(a) / figure(b) for a, b in zip(runs[first.label], runs[other.label])
                      if figure(b)]
            if ratios:
                cells.append(f"{name} {spread(ratios)}")
        rows.append(f"== {first.label} over {other.label}, paired: " + "; ".join(cells))
    return rows


def argument_parser(description, default_cores):
    parser = argparse.ArgumentParser(description=description)
    add_arguments(parser, default_cores)
    return parser
