#!/usr/bin/env bash
# failed-cases.sh <build dir>: after a ctest run that failed, names for each failed test
# program the GoogleTest cases that failed, and the case that was running when it ended (a
# time-out, a crash or a sanitizer's halt ends a program before GoogleTest lists its
# failures), each with the last lines of its output. A program that failed with no case
# failed or running (at start or exit: a leak report, a crash in a destructor) shows its last
# lines. Reads ctest's own log of the run (Testing/Temporary/LastTest.log), so the programs
# need not run again.
set -euo pipefail
log_dir="$1/Testing/Temporary"
[ -f "$log_dir/LastTestsFailed.log" ] || exit 0
awk -v keep=20 '
  # The last <keep> lines of the output since the case began (all of it before any case).
  function lines(   i, s) {
    s = ""
    for (i = (n > keep ? n - keep : 0); i < n; ++i) s = s "\n   | " buf[i % keep]
    return s
  }
  FNR == NR { sub(/^[0-9]+:/, ""); failed[$0] = 1; next }
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; running = ""; cases = ""; n = 0; inside = 0; next }
  /^Output:$/ { inside = 1; getline; next }  # the rule under the heading
  /^<end of output>$/ { inside = 0; next }
  /^Test time = / { time = $4 }
  inside {
    if ($0 ~ /^\[ RUN      \] /) { running = substr($0, 14); n = 0; next }
    if ($0 ~ /^\[       OK \] /) { running = ""; n = 0; next }
    if ($0 ~ /^\[  FAILED  \] .* \([0-9]+ ms\)$/) {
      c = substr($0, 14); sub(/ \([0-9]+ ms\)$/, "", c); sub(/, where .*/, "", c)
      cases = cases "\n   failed: " c lines(); running = ""; n = 0; next
    }
    buf[n++ % keep] = $0
  }
  index($0, "\"" name "\" end time:") == 1 && (name in failed) {
    printf "-- %s (%s s)%s\n", name, time, cases
    if (running != "") print "   running when it ended: " running lines()
    else if (cases == "") print "   no case failed or was running; its last lines:" lines()
  }
' "$log_dir/LastTestsFailed.log" "$log_dir/LastTest.log"
