#!/bin/sh
# syntax_only.sh <compiler> <arguments...>: a compile launcher that only checks the source
# (parse and semantic analysis, no code), writes the dependency file as usual and leaves an
# empty object file for the build tool (the header check; cmake/QxHeaderCheck.cmake).
out=
prev=
for a in "$@"; do
  [ "$prev" = "-o" ] && out="$a"
  prev="$a"
done
"$@" -fsyntax-only || exit $?
[ -z "$out" ] || : >"$out"
