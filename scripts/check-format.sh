#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what the project's .clang-format makes
# of it (run `scripts/check-format.sh --fix` to format the tree in place). The normal stage
# of scripts/test.sh runs it; the version is Debian's clang-format, which the install script
# brings, since another version may lay out the same code differently.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mode=(--dry-run --Werror)
[ "${1:-}" = "--fix" ] && mode=(-i)
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z -- '*.h' '*.cpp' '*.c' '*.inc'; }
else
  list() { find src tests bench fuzz tools -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) -print0; }
fi
count="$(list | tr -cd '\0' | wc -c)"
[ "$count" -gt 0 ] || { echo "no source files found" >&2; exit 1; }
list | xargs -0 -P "$(nproc)" -n 50 clang-format "${mode[@]}"
echo "   $count files formatted as .clang-format asks"
