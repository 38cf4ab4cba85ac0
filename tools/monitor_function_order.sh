#!/usr/bin/env bash
# Writes data/monitor/function_order.txt: the functions of QuintaraMonitor that its commands
# run, which the link places side by side at the start of the program's code (see
# qx_function_order in cmake/QxLibrary.cmake). A run then touches a few dozen pages of code
# instead of a few hundred spread over the whole text. Run it again after larger changes to
# the monitor, the transport or the class library; a name that no longer exists is skipped
# by the link, so an old list costs speed only, never correctness.
#
#   tools/monitor_function_order.sh [build folder]    (default build/default)
#
# Needs valgrind. Starts the tests' stand-in broker on the monitor's ports of 127.0.0.1
# (9500, 9504, 9901: they must be free) and runs the commands of the README's local try-out
# under callgrind, without encryption.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/default}"
out="$root/data/monitor/function_order.txt"
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
cmake --build "$build" --target QuintaraMonitor test_broker_peer >&2

work="$(mktemp -d)"
broker_pid=""
cleanup() {
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null && wait "$broker_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bin/test_broker_peer" >"$work/broker.log" 2>&1 &
broker_pid=$!
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/9504) 2>/dev/null && break
  kill -0 "$broker_pid" 2>/dev/null || { cat "$work/broker.log" >&2; exit 1; }
  sleep 0.1
done

monitor="$build/bin/QuintaraMonitor"
login=(-rb 127.0.0.1 -username admin -password pw)
run=0
profile() {
  run=$((run + 1))
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/run$run.out" \
    "$monitor" "$@" >"$work/run$run.txt" 2>"$work/run$run.err" ||
    { cat "$work/run$run.err" >&2; exit 1; }
}
profile -tasks-waiting
profile -users "${login[@]}"
profile -users-executing "${login[@]}"
profile -rp -rb 127.0.0.1
profile -tasks-executing -rb 127.0.0.1
profile -login "${login[@]}"

# Every function of the program's own object that ran, once, in the order the runs first
# met it (callgrind names a file, object or function in full the first time, by number
# after that).
mkdir -p "$(dirname "$out")"
for f in "$work"/run*.out; do echo "#file"; cat "$f"; done | awk -v exe="$(readlink -f "$monitor")" '
  /^#file/ { delete obname; delete fnname; inmain = 0; next }
  /^c?ob=/ {
    id = $0; sub(/^c?ob=/, "", id); name = id
    if (match(id, /^\([0-9]+\) /)) { name = substr(id, RLENGTH + 1); id = substr(id, 1, RLENGTH - 1); obname[id] = name }
    else if (id in obname) name = obname[id]
    if ($0 ~ /^ob=/) inmain = (name == exe)
    next
  }
  /^c?fn=/ {
    id = $0; sub(/^c?fn=/, "", id); name = ""
    if (match(id, /^\([0-9]+\) /)) { name = substr(id, RLENGTH + 1); id = substr(id, 1, RLENGTH - 1); fnname[id] = name }
    else if (id in fnname) name = fnname[id]
    if ($0 ~ /^fn=/ && inmain && name != "" && name !~ /^0x/ && !(name in seen)) { seen[name] = 1; print name }
  }
' >"$work/order.txt"
count=$(wc -l <"$work/order.txt")
[ "$count" -gt 100 ] || { echo "only $count functions found; is $monitor built with symbols?" >&2; exit 1; }
mv "$work/order.txt" "$out"
echo "$out: $count functions" >&2
