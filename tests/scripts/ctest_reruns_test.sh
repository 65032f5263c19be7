#!/usr/bin/env bash
# The sanitizer run's rerun rule (scripts/ctest_reruns.sh) on small CTest trees of its
# own: only a test whose output says LeakSanitizer's tracer crashed, or that the GL driver
# alone leaked, runs again, at most twice; any other failure fails the run the first time.
#   ctest_reruns_test.sh <scripts/ctest_reruns.sh> <scratch directory>
set -euo pipefail
rules="$1" scratch="$2"
# shellcheck source=scripts/ctest_reruns.sh
. "$rules"
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0

# tree NAME TEST...: a CTest tree whose tests are named TEST and behave by the name's
# last part: passes, fails, "tracer-once" (the tracer's crash on its first run only),
# "tracer-always", "driver-leak-once" (a leak the GL driver alone made, on its first run
# only) and "our-leak" (a leak whose allocation was ours, beside the driver's). Each run of
# a test adds a line to runs/<its number>.
tree() {
  local dir="$scratch/$1" i=0 name
  shift
  mkdir -p "$dir/src" "$dir/runs"
  {
    echo "cmake_minimum_required(VERSION 3.25)"
    echo "project(reruns NONE)"
    echo "enable_testing()"
    for name in "$@"; do
      i=$((i + 1))
      echo "add_test(NAME \"$name\" COMMAND sh \"$dir/src/case.sh\" \"${name##*/}\" \"$dir/runs/$i\")"
    done
  } >"$dir/src/CMakeLists.txt"
  cat >"$dir/src/case.sh" <<'CASE'
echo run >>"$2"
runs=$(wc -l <"$2")
case "$1" in
  passes) exit 0 ;;
  fails) echo "a test's own failure"; exit 1 ;;
  tracer-once) [ "$runs" -gt 1 ] && exit 0 ;;
  driver-leak-once | our-leak)
    [ "$1" = driver-leak-once ] && [ "$runs" -gt 1 ] && exit 0
    caller="(/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so+0x6fb6c7)"
    [ "$1" = our-leak ] && caller="in Texture::Texture() /src/engine/texture.cpp:12:5"
    cat <<REPORT
[  PASSED  ] 1 test.
==1==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 328 byte(s) in 1 object(s) allocated from:
    #0 0x561cacc7bb8e in malloc (/build-asan/tests/engine_texture_test+0x6bab8e)
    #1 0x7f53686bc8e0  (/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so+0xbc8e0)

Indirect leak of 16 byte(s) in 1 object(s) allocated from:
    #0 0x561caccb69dd in operator new(unsigned long) (/build-asan/tests/engine_texture_test+0x6f59dd)
    #1 0x7f5363ee4364 in llvm::RTDyldMemoryManager::registerEHFrames(unsigned char*, unsigned long, unsigned long) (/lib/x86_64-linux-gnu/libLLVM-15.so.1+0x2ae4364)

Indirect leak of 48 byte(s) in 1 object(s) allocated from:
    #0 0x561cacc7bb8e in malloc (/build-asan/tests/engine_texture_test+0x6bab8e)
    #1 0x7f0000000000 $caller

SUMMARY: AddressSanitizer: 392 byte(s) leaked in 3 allocation(s).
REPORT
    exit 1 ;;
esac
echo "Tracer caught signal 11: addr=0x7f0000000000 pc=0x7f0000000000 sp=0x7f0000001000"
exit 1
CASE
  cmake -S "$dir/src" -B "$dir/build" >/dev/null
}
runs() {
  wc -l <"$scratch/$1/runs/$2" 2>/dev/null || echo 0
}
expect() {
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1: $2, expected $3"
    failures=$((failures + 1))
  fi
}

# Names as GoogleTest's parameterised tests have them, with characters that regular
# expressions read; one name is the start of another.
tree mixed "Suite.Case/passes" "Values/Suite.Case/fails" "Values/Suite.Case/fails2/fails" \
  "Values/Suite.Case/1+1/tracer-once" "Suite.(x)/tracer-always"
status=0
ctest_with_tracer_reruns "$scratch/mixed/build" 2 env >"$scratch/mixed.log" 2>&1 || status=$?
expect "a run with failures" "$status" 1
expect "runs of the passing test" "$(runs mixed 1)" 1
expect "runs of a test that fails by itself" "$(runs mixed 2)" 1
expect "runs of the other test that fails by itself" "$(runs mixed 3)" 1
expect "runs of a test whose tracer crashed once" "$(runs mixed 4)" 2
expect "runs of a test whose tracer always crashes" "$(runs mixed 5)" 3

tree plain "Suite.Case/passes" "Values/Suite.Case/fails"
status=0
ctest_with_tracer_reruns "$scratch/plain/build" 2 env >"$scratch/plain.log" 2>&1 || status=$?
expect "a run whose only failure is a test's own" "$status" 1
expect "runs of the test that fails by itself" "$(runs plain 2)" 1

tree recovered "Suite.Case/passes" "Values/Suite.Case/1+1/tracer-once"
status=0
ctest_with_tracer_reruns "$scratch/recovered/build" 2 env >"$scratch/recovered.log" 2>&1 || status=$?
expect "a run whose only failure was the tracer's, once" "$status" 0
expect "runs of the test whose tracer crashed once" "$(runs recovered 2)" 2

tree leaks "Suite.Case/passes" "Values/Suite.Case/driver-leak-once" "Values/Suite.Case/our-leak"
status=0
ctest_with_tracer_reruns "$scratch/leaks/build" 2 env >"$scratch/leaks.log" 2>&1 || status=$?
expect "a run with a leak of ours" "$status" 1
expect "runs of a test whose driver alone leaked once" "$(runs leaks 2)" 2
expect "runs of a test with a leak of ours" "$(runs leaks 3)" 1

if [ "$failures" -gt 0 ]; then
  echo "--- the runs' output:"
  cat "$scratch/mixed.log" "$scratch/plain.log" "$scratch/recovered.log" "$scratch/leaks.log"
  exit 1
fi
echo "the rerun rule held"
