#!/usr/bin/env bash
# scripts/run.sh stops the camera simulator it started however the run ends:
# SIGTERM, SIGHUP or SIGINT to run.sh ends the console (passed on) and the
# simulator, and run.sh ends by that signal; a console that ends by itself
# takes the simulator with it. Each case starts run.sh on the built tree
# (SORVIK_SKIP_BUILD=1) with the simulator on an address of its own and free
# ports, waits until both programs are up, ends the run and checks that no
# process of it remains.
#
#   run-stops-simulator.sh BUILD_DIR
#
# The console needs a display: without one the test runs itself under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run-stops-simulator.sh BUILD_DIR}" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

export SORVIK_SKIP_BUILD=1 SORVIK_BUILD_DIR="$build"
export SORVIK_SIM_ADDRESS=127.0.0.61 SORVIK_SIM_OPTIONS="--rtsp-port 0 --control-port 0"

scratch=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill -KILL "$p" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Whether the process runs (a zombie does not count).
alive() {
  local state
  state=$(sed -n 's/^[0-9]* ([^)]*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# The child of PARENT whose program name is NAME (none: empty).
child_named() {
  local parent=$1 name=$2 stat pid comm state ppid rest
  for stat in /proc/[0-9]*/stat; do
    read -r pid comm state ppid rest <"$stat" 2>/dev/null || continue
    if [ "$ppid" = "$parent" ] && [ "$comm" = "($name)" ] && [ "$state" != Z ]; then
      echo "$pid"
      return
    fi
  done
}

# Waits up to SECONDS for the command to succeed.
wait_for() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

sim_ready() { grep -q "sorvik-camsim ready rtsp://$SORVIK_SIM_ADDRESS:" "$out"; }
console_ready() { grep -qs 'I Image Size - 320x256' "$work"/logs/Sorvik-*.log; }
find_children() {
  sim=$(child_named "$run" sorvik-camsim)
  console=$(child_named "$run" Sorvik)
  [ -n "$sim" ] && [ -n "$console" ]
}
run_ended() { ! alive "$run"; }

# Starts run.sh in a folder of its own and waits until the simulator serves
# and the console's window is up: sets run, sim, console, work, out.
start_run() {
  work="$scratch/$1"
  out="$scratch/$1.out"
  mkdir -p "$work"
  # A background command of a script ignores SIGINT; the subshell gives it
  # back (a new shell would keep ignoring it).
  (
    trap - INT
    SORVIK_WORKDIR="$work" exec "$top/scripts/run.sh" --frame-size 320x256 >"$out" 2>&1
  ) &
  run=$!
  pids+=("$run")
  wait_for 60 find_children || { cat "$out" >&2; fail "$1: run.sh started no simulator and console"; }
  pids+=("$sim" "$console")
  wait_for 60 sim_ready || { cat "$out" >&2; fail "$1: the simulator did not get ready"; }
  wait_for 60 console_ready || { cat "$out" >&2; fail "$1: the console's window did not come up"; }
  alive "$sim" || fail "$1: the simulator ended by itself"
}

# Waits for run.sh to end and checks its exit status and that neither the
# simulator nor the console is left.
check_ended() {
  local name=$1 want=$2 status=0
  wait_for 30 run_ended || { cat "$out" >&2; fail "$name: run.sh still runs 30 s later"; }
  wait "$run" || status=$?
  [ "$status" = "$want" ] || { cat "$out" >&2; fail "$name: run.sh ended with $status, expected $want"; }
  ! alive "$console" || fail "$name: the console (pid $console) still runs"
  ! alive "$sim" || fail "$name: sorvik-camsim (pid $sim) still serves $SORVIK_SIM_ADDRESS"
  echo "ok: $name (run.sh ended with $status, no simulator or console left)"
}

for sig in TERM HUP INT; do
  start_run "sig$sig"
  kill -s "$sig" "$run"
  check_ended "SIG$sig to run.sh" $((128 + $(kill -l "$sig")))
done

# The console ends by itself (here killed from outside): run.sh stops the
# simulator and ends with the console's status.
start_run console-ends
kill -TERM "$console"
check_ended "console ended by itself" 143
