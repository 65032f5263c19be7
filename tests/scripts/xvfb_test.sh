#!/usr/bin/env bash
# The private Xvfb of scripts/run and scripts/test (scripts/xvfb.sh), on displays from
# :900 up, which nothing else here uses: two started at once on the same two numbers
# get one each and both answer; a number with a lock file is passed over; a server
# killed outright leaves no lock file or socket after the stop; one that never answers
# fails the start with a message, in the time allowed.
#   xvfb_test.sh <scripts/xvfb.sh> <scratch directory>
set -euo pipefail
library="$1" scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch/bin"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# shellcheck source=scripts/xvfb.sh
. "$library"
trap stop_private_xvfb EXIT
first=$((900 + RANDOM % 90 * 2))

# Two runs at once: each says its display and whether it answered, and stops when told.
for i in 1 2; do
  (
    # shellcheck source=scripts/xvfb.sh
    . "$library"
    trap stop_private_xvfb EXIT
    start_private_xvfb "$first" $((first + 1)) random || exit 1
    xvfb_answers "$xvfb_number" && echo "$xvfb_display" >"$scratch/display.$i"
    while [ ! -e "$scratch/stop" ]; do sleep 0.1; done
  ) &
done
for _ in $(seq 600); do [ -e "$scratch/display.1" ] && [ -e "$scratch/display.2" ] && break; sleep 0.1; done
touch "$scratch/stop"
wait
one="$(cat "$scratch/display.1" 2>/dev/null || true)" two="$(cat "$scratch/display.2" 2>/dev/null || true)"
[ -n "$one" ] && [ -n "$two" ] && [ "$one" != "$two" ] || fail "two runs at once got \"$one\" and \"$two\""
for n in "$first" $((first + 1)); do
  [ -e "/tmp/.X$n-lock" ] && fail "the stop left /tmp/.X$n-lock"
done

# A number someone holds is passed over.
echo "$$" >"/tmp/.X$first-lock"
start_private_xvfb "$first" $((first + 1)) || fail "no server beside a held number"
[ "$xvfb_display" = ":$((first + 1))" ] || fail "took $xvfb_display beside the held :$first"
rm -f "/tmp/.X$first-lock"

# Killed outright, the server cannot remove its files; the stop does.
n=$xvfb_number
kill -KILL "$xvfb_pid"
while xvfb_alive "$xvfb_pid"; do sleep 0.1; done
[ -e "/tmp/.X$n-lock" ] || fail "the killed server removed its own lock: the case is not tested"
stop_private_xvfb
[ -e "/tmp/.X$n-lock" ] && fail "the stop left the killed server's /tmp/.X$n-lock"
[ -e "/tmp/.X11-unix/X$n" ] && fail "the stop left the killed server's socket"

# A server that never answers.
cat >"$scratch/bin/Xvfb" <<'STUB'
#!/bin/sh
exec sleep 600
STUB
chmod +x "$scratch/bin/Xvfb"
if out="$(PATH="$scratch/bin:$PATH" TOLLVANE_XVFB_START_SECONDS=2 bash -c \
  ". '$library'; start_private_xvfb $first $first" 2>&1)"; then
  fail "a server that never answers was taken"
fi
grep -q "did not answer within 2 s" <<<"$out" || fail "no message for a server that never answers: $out"

rm -rf "$scratch"
[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
