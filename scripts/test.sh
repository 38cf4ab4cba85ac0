#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. the format check (scripts/check-format.sh), the normal build (clang; tests, benchmarks
#      and the header check built), all tests;
#   2. clang AddressSanitizer + UndefinedBehaviorSanitizer build, all tests; the same build
#      carries libFuzzer's coverage, so it also links the fuzz targets;
#   3. the libFuzzer targets of stage 2, each for a bounded time, one per core at a time;
#   4. ThreadSanitizer build (the libraries, the threaded tests and the monitor), the tests
#      labelled "tsan": g++ compiles every library and the monitor and links every program,
#      clang compiles the test code (QX_TEST_CXX_COMPILER), both instrumented for g++'s
#      ThreadSanitizer run-time. g++ also compiles the benchmarks' code there, without
#      linking it (qx_bench_objects), so that the benchmarks build with both compilers.
#      Its precompiled headers hold the standard headers (and GoogleTest) only, so a source
#      that uses one of the project's core headers without including it fails there (the
#      other builds precompile those too).
# The next stage's build starts, at the lowest CPU priority, while a stage's tests run: most
# test programs wait on sockets, child processes and time-outs, and the build takes the
# cores they leave idle. For the same reason ctest runs twice as many programs as there are
# cores. Build logs of such background builds are printed when they fail.
# Qt is built and its tests run in the normal stage only: the sanitizer stages configure
# with QX_GUI=OFF (the GUI's rules are plain class-library code and are tested there too).
# A stage's build folder is removed once the stage has passed (QX_KEEP_BUILDS=1 keeps them):
# CI machines may have little disk, and at most two builds are on it at a time. A failed
# stage keeps its folder.
# CI's sanitizer builds carry line tables only (-g1) in the libraries: full debug information
# doubles the compile time of template-heavy code, and a sanitizer's report still shows file
# and line there (frames in test code show their function). Test code and the normal build
# carry none (a failing assertion names its file and line by itself, and a crash is
# examined in a sanitizer's report or a developer's build). The libraries keep
# each build's optimisation; test code is compiled at -O0 (QX_TEST_CXX_FLAGS). In the sanitizer stage the libraries are instrumented and test code is not: the
# tests run with the sanitizers' run-time, which checks every allocation and every access
# the libraries make. The sanitizer build therefore compiles no test code of its own: it
# links the normal build's test objects (QX_TEST_OBJECTS), compiled with the same flags, so
# the normal build's folder stays until the sanitizer build is done.
# scripts/ci-2core.sh measures the whole command as a two-core CI machine runs it.
# Every build here compiles each target as one unit (QX_UNITY=ON; a build configured by hand
# compiles file by file, see CMakeLists.txt): the cheapest way to build everything once.
# Each stage prints its wall time and the CPU time (user + sys) of everything it ran.
# A stage that builds or runs nothing fails: no stage can pass by being skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
# Build jobs: CMAKE_BUILD_PARALLEL_LEVEL when set (as cmake --build itself reads it), else
# one per core.
build_jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"
test_jobs=$((jobs * 2))
fuzz_seconds="${QX_FUZZ_SECONDS:-20}"

TIMEFORMAT="   (%R s wall, %U s user + %S s sys)"
stage() {  # stage <title> <function>: runs the function and prints its times
  echo "== $1"
  local start=$SECONDS
  time "$2"
  echo "== $1: done in $((SECONDS - start)) s"
}

# Compilers and the linker allocate a great deal of memory in small pieces: with glibc's
# malloc asking for transparent huge pages (where the system grants them on request) clang
# compiled this code 5-11% faster. Builds only; tests run with the system's defaults.
build() {  # build <dir> [cmake --build args...]
  local dir="$1"; shift
  GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" \
    cmake --build "$root/build/$dir" -j "$build_jobs" "$@"
}

configure() {  # configure <dir> <cmake args...>
  local dir="$1"; shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja "$@"
}

# ctest fails when no test matches: a stage never passes by running nothing. <timeout> bounds
# only a test without a TIMEOUT of its own (every test program has one, cmake/QxLibrary.cmake).
# A failed run ends with the cases that failed, or were running when a program was ended,
# for each failed program, with their last lines of output (scripts/failed-cases.sh): the
# output printed on failure holds them too, but among the output of every other program.
run_ctest() {  # run_ctest <dir> <timeout> <ctest args...>
  local dir="$1" timeout="$2" rc=0; shift 2
  ctest --test-dir "$root/build/$dir" --output-on-failure -j "$test_jobs" --timeout "$timeout" \
    --no-tests=error "$@" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "== failed in build/$dir:"
    "$root/scripts/failed-cases.sh" "$root/build/$dir" || true
  fi
  return "$rc"
}

deps() {
  "$root/scripts/install-deps.sh"
  echo "   disk: $(df -h --output=avail "$root" | tail -n 1 | tr -d ' ') free"
}

free_build() {  # free_build <dir>: removes a passed stage's build folder
  local size
  size="$(du -sh "$root/build/$1" | cut -f1)"
  if [ "${QX_KEEP_BUILDS:-0}" = "1" ]; then
    echo "   build/$1: $size (kept)"
  else
    rm -rf "$root/build/$1"
    echo "   build/$1: $size (removed)"
  fi
}

build_normal() {
  "$root/scripts/check-format.sh"
  configure default -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g0 -DNDEBUG" \
    "-DQX_TEST_CXX_FLAGS=-O0 -g0" -DQX_UNITY=ON
  build default
}
test_normal() { run_ctest default 300; }

build_asan() {
  configure asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" -DQX_SANITIZE=ON -DQX_FUZZ=ON -DQX_BENCH=OFF -DQX_GUI=OFF \
    -DQX_UNITY=ON -DQX_HEADER_CHECK=OFF "-DQX_TEST_CXX_FLAGS=-fno-sanitize=all -g0" "-DQX_TEST_OBJECTS=$root/build/default"
  build asan
}
test_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest asan 600
}

build_tsan() {
  configure tsan -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1" \
    "-DQX_TEST_CXX_FLAGS=-O0 -g0" -DQX_TEST_CXX_COMPILER=clang++ -DQX_TSAN=ON -DQX_BENCH=ON -DQX_GUI=OFF \
    -DQX_PCH_PROJECT=OFF -DQX_UNITY=ON
  # qx_tsan_tests: every *_mt_test program and the helpers it starts; qx_bench_objects: the
  # benchmarks' code compiled by g++ (the normal build links and runs them).
  build tsan --target qx_tsan_tests QuintaraMonitor qx_bench_objects
}
test_tsan() {
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan 600 -L tsan
}

# A build in the background at the lowest priority, its output in build/<dir>.log.
background_pid=""
background_dir=""
start_background() {  # start_background <dir> <build function>
  mkdir -p "$root/build"
  background_dir="$1"
  ( renice -n 19 -p "$BASHPID" >/dev/null; "$2" ) >"$root/build/$1.log" 2>&1 &
  background_pid=$!
}
kill_tree() {  # kill_tree <pid>: the process and everything it started
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
# A failing stage ends the script; a build still running beside it ends too.
trap '[ -z "$background_pid" ] || kill_tree "$background_pid"' EXIT
finish_background() {  # waits for the background build; prints its log when it failed
  local rc=0
  wait "$background_pid" || rc=$?
  background_pid=""
  if [ "$rc" -ne 0 ]; then
    cat "$root/build/$background_dir.log"
    echo "the $background_dir build failed (exit status $rc)" >&2
    return "$rc"
  fi
  tail -n 1 "$root/build/$background_dir.log"
}

fuzz() {  # the targets were built with the sanitizer stage; they run side by side, one per core
  # Only the fuzz targets' own processes are counted and awaited (a build may run beside).
  local sources=("$root"/fuzz/*_fuzz.cpp) names=() pids=() failed=0
  running_fuzz() {
    local n=0 pid
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && n=$((n + 1)); done
    echo "$n"
  }
  for src in "${sources[@]}"; do
    local name f corpus seeds=()
    name="$(basename "$src" .cpp)"
    f="$root/build/asan/bin/$name"
    [ -x "$f" ] || { echo "fuzz target $name was not built" >&2; return 1; }
    corpus="$root/build/asan/corpus/$name"
    mkdir -p "$corpus"
    [ -d "$root/fuzz/seeds/$name" ] && seeds=("$root/fuzz/seeds/$name")
    while [ "$(running_fuzz)" -ge "$jobs" ]; do sleep 0.2; done
    rm -f "$corpus.rc"
    ( rc=0
      "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
        "$corpus" "${seeds[@]}" >"$corpus.log" 2>&1 || rc=$?
      echo "$rc" >"$corpus.rc" ) &
    pids+=("$!")
    names+=("$name")
  done
  [ "${#names[@]}" -gt 0 ] || { echo "no fuzz targets" >&2; return 1; }
  local pid
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  for name in "${names[@]}"; do
    local rc
    rc="$(cat "$root/build/asan/corpus/$name.rc" 2>/dev/null || echo "none")"
    echo "-- $name (exit status $rc)"
    tail -n 3 "$root/build/asan/corpus/$name.log"
    [ "$rc" = "0" ] || failed=1
  done
  return "$failed"
}

stage "install missing packages" deps
stage "normal build" build_normal
start_background asan build_asan
stage "normal tests (the sanitizer build beside them)" test_normal
stage "AddressSanitizer + UndefinedBehaviorSanitizer build (what is left)" finish_background
free_build default
start_background tsan build_tsan
stage "AddressSanitizer + UndefinedBehaviorSanitizer tests" test_asan
stage "libFuzzer targets of the sanitizer build (${fuzz_seconds}s each)" fuzz
free_build asan
stage "ThreadSanitizer build (what is left)" finish_background
stage "ThreadSanitizer tests" test_tsan
free_build tsan
echo "== all tests passed"
