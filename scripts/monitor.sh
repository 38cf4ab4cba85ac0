#!/usr/bin/env bash
# Builds QuintaraMonitor (release) and runs it with the given arguments. Packages are
# checked and the build configured only when the build folder is missing; afterwards the
# build tool itself re-configures and rebuilds what is out of date (nothing, when nothing
# changed, so the monitor starts at once).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
if [ ! -f "$build/build.ninja" ]; then
  "$root/scripts/install-deps.sh" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQX_TESTS=OFF -DQX_BENCH=OFF >&2
fi
cmake --build "$build" --target QuintaraMonitor >&2
exec "$build/bin/QuintaraMonitor" "$@"
