# shellcheck shell=bash
# Sourced by scripts/run and scripts/test: a private Xvfb server, chosen as the
# end-to-end harness chooses one (tests/support/game_process.cpp). A number is tried only
# when no lock file or socket has it; it is ours only when its lock file names our
# server (another server that took it a moment earlier makes ours exit), and it is used
# only once the server answers a connection. The server runs in a session of its own, so
# that Ctrl+C in the terminal reaches the program on it first; stop_private_xvfb ends it
# and removes what a killed server leaves behind.

# shellcheck disable=SC2034  # read by the scripts that source this one
xvfb_display=""
xvfb_number=""
xvfb_pid=""
# Far beyond what a server takes to start on a busy machine: one that takes this long hangs.
xvfb_start_seconds="${TOLLVANE_XVFB_START_SECONDS:-60}"

# The pid the server wrote into its lock file; empty when there is none.
xvfb_lock_owner() {
  local owner=""
  [ -r "/tmp/.X$1-lock" ] && read -r owner <"/tmp/.X$1-lock" 2>/dev/null
  echo "${owner// /}"
}

# True while the process runs (a zombie has ended).
xvfb_alive() {
  local state=""
  [ -r "/proc/$1/stat" ] && read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null
  [ -n "$state" ] && [ "$state" != Z ]
}

# True when the server on display N answers: the X protocol's connection set-up, with
# no authorisation, is accepted.
xvfb_answers() {
  python3 - "$1" <<'EOF' 2>/dev/null
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(5)
s.connect("/tmp/.X11-unix/X" + sys.argv[1])
# Byte order, protocol 11.0, no authorisation name or data.
s.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0))
sys.exit(0 if s.recv(1) == b"\x01" else 1)
EOF
}

# start_private_xvfb FIRST LAST [random]: a server on the first free display from FIRST
# to LAST (from a random one among them with "random", as parallel runs then rarely
# collide); sets xvfb_display (":N"), xvfb_number and xvfb_pid. Fails with a message when
# no number is free or a server does not answer within xvfb_start_seconds.
start_private_xvfb() {
  local first=$1 last=$2 count=$(($2 - $1 + 1)) offset=0 attempt n deadline
  [ "${3:-}" = random ] && offset=$((RANDOM % count))
  for ((attempt = 0; attempt < count; attempt++)); do
    n=$((first + (offset + attempt) % count))
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    setsid Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp -noreset </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    xvfb_number=$n
    deadline=$((SECONDS + xvfb_start_seconds))
    while xvfb_alive "$xvfb_pid"; do
      if [ "$(xvfb_lock_owner "$n")" = "$xvfb_pid" ] && xvfb_answers "$n"; then
        xvfb_display=":$n"
        return 0
      fi
      if ((SECONDS >= deadline)); then
        echo "$0: Xvfb on :$n did not answer within $xvfb_start_seconds s" >&2
        stop_private_xvfb
        return 1
      fi
      sleep 0.1
    done
    # Another server took the number first.
    stop_private_xvfb
  done
  echo "$0: no free X display from :$first to :$last" >&2
  return 1
}

# Ends the server and removes its lock file and socket when it could not (killed).
stop_private_xvfb() {
  [ -n "$xvfb_pid" ] || return 0
  local pid=$xvfb_pid n=$xvfb_number waited=0
  kill -TERM "$pid" 2>/dev/null || true
  while xvfb_alive "$pid" && ((waited++ < 100)); do sleep 0.1; done
  if xvfb_alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  wait "$pid" 2>/dev/null || true
  if [ "$(xvfb_lock_owner "$n")" = "$pid" ]; then
    rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
  fi
  xvfb_pid=""
  # shellcheck disable=SC2034
  xvfb_display=""
}
