#!/bin/sh
# compile_with.sh <compiler> <the build's compiler> <arguments...>: a compile launcher that
# compiles with <compiler> instead of the build's own (QX_TEST_CXX_COMPILER). The build's
# options are for its own compiler: warning options the other one does not know are no error,
# and g++'s -fno-reorder-blocks-and-partition (given where lld links), which clang refuses, is
# left out.
compiler="$1"
shift 2
for arg; do
  shift
  case "$arg" in
    -fno-reorder-blocks-and-partition) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
exec "$compiler" -Wno-unknown-warning-option "$@"
