#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. the normal build (tests, benchmarks built), all tests;
#   2. clang AddressSanitizer + UndefinedBehaviorSanitizer build, all tests; the same build
#      carries libFuzzer's coverage, so it also links the fuzz targets;
#   3. ThreadSanitizer build (the libraries and the threaded tests), the tests labelled "tsan";
#   4. the libFuzzer targets of stage 2, each for a bounded time.
# CI's builds carry line tables only (-g1): full debug information doubles the compile time
# of template-heavy code, and a failing test still shows file and line.
# Each stage prints its wall time and the CPU time (user + sys) of everything it ran.
# A stage that builds or runs nothing fails: no stage can pass by being skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
fuzz_seconds="${QX_FUZZ_SECONDS:-20}"

TIMEFORMAT="   (%R s wall, %U s user + %S s sys)"
stage() {  # stage <title> <function>: runs the function and prints its times
  echo "== $1"
  local start=$SECONDS
  time "$2"
  echo "== $1: done in $((SECONDS - start)) s"
}

configure() {  # configure <dir> <cmake args...>
  local dir="$1"; shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja "$@"
}

# ctest fails when no test matches: a stage never passes by running nothing.
run_ctest() {  # run_ctest <dir> <timeout> <ctest args...>
  local dir="$1" timeout="$2"; shift 2
  ctest --test-dir "$root/build/$dir" --output-on-failure -j "$jobs" --timeout "$timeout" \
    --no-tests=error "$@"
}

deps() { "$root/scripts/install-deps.sh"; }

normal() {
  configure default -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  cmake --build "$root/build/default" -j "$jobs"
  run_ctest default 300
}

asan() {
  CC=clang CXX=clang++ configure asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" \
    -DQX_SANITIZE=ON -DQX_FUZZ=ON -DQX_BENCH=OFF
  cmake --build "$root/build/asan" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest asan 600
}

tsan() {
  configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
    -DQX_TSAN=ON -DQX_BENCH=OFF
  # qx_tsan_tests: every *_mt_test program and the helpers it starts.
  cmake --build "$root/build/tsan" -j "$jobs" --target qx_tsan_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan 600 -L tsan
}

fuzz() {  # the targets were built with the sanitizer stage
  local sources=("$root"/fuzz/*_fuzz.cpp) ran=0
  for src in "${sources[@]}"; do
    local name f corpus seeds=()
    name="$(basename "$src" .cpp)"
    f="$root/build/asan/bin/$name"
    [ -x "$f" ] || { echo "fuzz target $name was not built" >&2; return 1; }
    corpus="$root/build/asan/corpus/$name"
    mkdir -p "$corpus"
    [ -d "$root/fuzz/seeds/$name" ] && seeds=("$root/fuzz/seeds/$name")
    echo "-- $name"
    "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
      "$corpus" "${seeds[@]}" 2>&1 | tail -n 3
    ran=$((ran + 1))
  done
  [ "$ran" -gt 0 ] || { echo "no fuzz targets" >&2; return 1; }
}

stage "install missing packages" deps
stage "normal build and all tests" normal
stage "AddressSanitizer + UndefinedBehaviorSanitizer build and all tests" asan
stage "ThreadSanitizer build and the tests labelled tsan" tsan
stage "libFuzzer targets of the sanitizer build (${fuzz_seconds}s each)" fuzz
echo "== all tests passed"
