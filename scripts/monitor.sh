#!/usr/bin/env bash
# Builds QuintaraMonitor (release) and runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQX_TESTS=OFF -DQX_BENCH=OFF >&2
cmake --build "$root/build/release" --target QuintaraMonitor >&2
exec "$root/build/release/bin/QuintaraMonitor" "$@"
