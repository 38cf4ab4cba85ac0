// The main of the benchmark programs: every file's start and end steps around the run.
#include "bench_support.h"

int main(int argc, char** argv) { return qx::bench::RunBenchmarkProgram(argc, argv); }
