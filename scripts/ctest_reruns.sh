# Sourced by scripts/test: a CTest run where only a test whose output shows that
# LeakSanitizer's tracer crashed, or that the GL driver alone leaked, runs again (on its
# own, at most twice); any other failure fails the first time. tests/scripts/ctest_reruns_test.sh checks the rule on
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
# Now and then, at the exit of a GL test that passed, LeakSanitizer finds a block of Mesa's
# software rasteriser (or of the LLVM it compiles shaders with) that the driver itself lost:
# every leak of the report was allocated by the driver's own code, and nothing else went
# wrong. A leak that any other code allocated (ours among it) is not this.
driver_leaked() {
  grep -q 'ERROR: LeakSanitizer: detected memory leaks' <<<"$1" || return 1
  grep -q '^\[  PASSED  \]' <<<"$1" || return 1
  ! grep -q -E 'ERROR: AddressSanitizer|runtime error:|^\[  FAILED  \]' <<<"$1" || return 1
  # Frame 1 of each leak: the caller of the allocator.
  local callers
  callers="$(awk '/^(Direct|Indirect) leak of/ { want = 1; next } want && /^ +#1 / { print; want = 0 }' <<<"$1")"
  [ -n "$callers" ] && ! grep -q -v -E '/dri/swrast_dri\.so\+|/libLLVM-[0-9.]+\.so(\.[0-9]+)?\+' <<<"$callers"
}
# What may run again: not a fault of ours.
not_ours() {
  tracer_crashed "$1" || driver_leaked "$1"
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
      if ! not_ours "$(test_output "$log" "$name")"; then status=1; break; fi
      [ "$tries" -lt 3 ] || { status=1; break; }
      echo "test: LeakSanitizer's tracer crashed, or the GL driver alone leaked, in $name; it runs again"
      "$@" ctest --test-dir "$tree" --output-on-failure -R "$(regex_for "$name")" && break
      log="$temp/LastTest.log"
    done
  done <<<"$failed"
  return $status
}
