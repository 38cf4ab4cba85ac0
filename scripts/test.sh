#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. the normal build (tests, benchmarks built), all tests;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build, all tests;
#   3. ThreadSanitizer build, the tests labelled "tsan";
#   4. clang libFuzzer targets, each for a bounded time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
fuzz_seconds="${QX_FUZZ_SECONDS:-20}"
"$root/scripts/install-deps.sh"

build() {  # build <dir> <cmake args...>
  local dir="$1"; shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja "$@"
  cmake --build "$root/build/$dir" -j "$jobs"
}

echo "== normal build"
build default -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$root/build/default" --output-on-failure -j "$jobs" --timeout 300

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build asan -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs" --timeout 600

echo "== ThreadSanitizer"
build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TSAN=ON -DQX_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build/tsan" -L tsan --output-on-failure -j "$jobs" --timeout 600 --no-tests=ignore

echo "== libFuzzer targets (${fuzz_seconds}s each)"
CC=clang CXX=clang++ build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON
shopt -s nullglob
for f in "$root"/build/fuzz/bin/*_fuzz; do
  name="$(basename "$f")"
  corpus="$root/build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/fuzz/seeds/$name" ] && seeds=("$root/fuzz/seeds/$name")
  echo "-- $name"
  "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -n 3
done
echo "== all tests passed"
