# Sourced by scripts/test: a CTest run where only a test whose output shows that
# LeakSanitizer's tracer crashed runs again (on its own, at most twice); any other
# failure fails the first time. tests/scripts/ctest_reruns_test.sh checks the rule on
# a small CTest tree of its own.

# The names of the tests that failed in the last CTest run of a tree, one a line.
failed_tests() {
  sed -n 's/^[0-9]*://p' "$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true
}
# What one test wrote, from a CTest log (Testing/Temporary/LastTest.log).
test_output() {
  awk -v name="$2" '
    /^[0-9]+\/[0-9]+ Test: / { line = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", line); inside = line == name; next }
    inside && /^<end of output>$/ { inside = 0 }
    inside' "$1"
}
# LeakSanitizer stops the process to look for leaks from a tracer thread of its own;
# that tracer sometimes crashes (signal 11) at the exit of a GL test that passed.
tracer_crashed() {
  grep -q 'Tracer caught signal' <<<"$1"
}
regex_for() {
  printf '^%s$' "$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1")"
}

# ctest_with_tracer_reruns TREE JOBS COMMAND...: CTest over TREE with JOBS at once,
# every run under COMMAND (a prefix that sets the environment, say).
ctest_with_tracer_reruns() {
  local tree="$1" jobs="$2" temp="$1/Testing/Temporary" failed name tries log status=0
  shift 2
  "$@" ctest --test-dir "$tree" --output-on-failure -j"$jobs" && return 0
  failed="$(failed_tests "$tree")"
  [ -n "$failed" ] || return 1
  # Every run writes the log anew.
  cp "$temp/LastTest.log" "$temp/FirstRun.log"
  while IFS= read -r name; do
    log="$temp/FirstRun.log"
    for tries in 1 2 3; do
      if ! tracer_crashed "$(test_output "$log" "$name")"; then status=1; break; fi
      [ "$tries" -lt 3 ] || { status=1; break; }
      echo "test: LeakSanitizer's tracer crashed in $name; it runs again"
      "$@" ctest --test-dir "$tree" --output-on-failure -R "$(regex_for "$name")" && break
      log="$temp/LastTest.log"
    done
  done <<<"$failed"
  return $status
}
