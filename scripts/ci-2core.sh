#!/usr/bin/env bash
# Measures the test command as CI runs it on a small machine: a clean clone of the current
# commit, no compiler cache, two cores. Prints the stage times that scripts/test.sh reports
# and the slowest build steps of each build folder (from .ninja_log).
#   scripts/ci-2core.sh [work folder]    (default: a new folder under /tmp)
# The clone and its build folders stay in the work folder for further reading
# (QX_KEEP_BUILDS=1; CI removes each after its stage, so its disk peak is the largest one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d /tmp/qx-ci2core.XXXXXX)}"
commit="$(git -C "$root" rev-parse HEAD)"
rm -rf "$work/src"
git clone --quiet --no-hardlinks "$root" "$work/src"
git -C "$work/src" checkout --quiet "$commit"
echo "commit $commit, clone in $work/src"
log="$work/ci.log"
start=$SECONDS
status=0
(cd "$work/src" && CCACHE_DISABLE=1 QX_KEEP_BUILDS=1 taskset -c 0,1 bash .ci/run) >"$log" 2>&1 || status=$?
total=$((SECONDS - start))
echo "== stages"
grep -E '^== .*: done in|^   \(' "$log" || true
echo "== whole command: $total s (exit status $status)"
for dir in "$work"/src/build/*/; do
  [ -f "$dir/.ninja_log" ] || continue
  echo "== $(basename "$dir"): $(du -sh "$dir" | cut -f1) on disk; build steps (wall seconds of each, summed) and the 15 slowest"
  # .ninja_log v5: start(ms) end(ms) mtime output hash
  awk -F'\t' 'NR > 1 { sum += ($2 - $1) / 1000; n++ }
              END { printf "%.1f s over %d steps\n", sum, n }' "$dir/.ninja_log"
  awk -F'\t' 'NR > 1 { printf "%8.1f %s\n", ($2 - $1) / 1000, $4 }' "$dir/.ninja_log" |
    sort -rn | head -n 15 || true  # head may end the pipe early (SIGPIPE)
done
exit "$status"
