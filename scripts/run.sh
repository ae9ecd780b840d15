#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, starts the
# camera simulator on 127.0.0.2 and the console against it. Arguments go to
# the console (for example --frame-size 640x480).
#
# However the run ends, the simulator it started ends with it: when the
# console ends by itself, and when this script gets SIGTERM, SIGINT or
# SIGHUP, which it passes on to the console before it stops the simulator
# and ends by the same signal.
#
# Environment:
#   SORVIK_BUILD_DIR     the build folder (default build/)
#   SORVIK_WORKDIR       the console's working folder (default run/)
#   SORVIK_SKIP_BUILD=1  the build folder as it is: no package install, no build
#   SORVIK_NO_SIM=1      no simulator (for a real camera)
#   SORVIK_SIM_ADDRESS   the simulator's address (default 127.0.0.2)
#   SORVIK_SIM_OPTIONS   further simulator options, split at blanks
#                        (for example "--rtsp-port 0 --control-port 0")
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVIK_BUILD_DIR:-$top/build}
if [ "${SORVIK_SKIP_BUILD:-0}" != 1 ]; then
  "$top/scripts/deps.sh"
  "$top/scripts/build.sh"
fi

bin="$build/bin"
if [ ! -x "$bin/Sorvik" ]; then
  echo "run: the console is not built yet (bin/Sorvik missing)" >&2
  exit 1
fi

# The console keeps Sorvik.ini in its working directory.
work=${SORVIK_WORKDIR:-$top/run}
mkdir -p "$work"

sim_pid=""
console_pid=""
caught=""
stop_simulator() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
}
# A signal goes on to the console; the wait below then sees it end. Before
# the console runs, the simulator is stopped and the script ends at once.
on_signal() {
  local sig=$1
  caught=$sig
  if [ -n "$console_pid" ]; then
    kill -s "$sig" "$console_pid" 2>/dev/null || true
  else
    stop_simulator
    trap - "$sig"
    kill -s "$sig" $$
  fi
}
trap stop_simulator EXIT
for sig in TERM INT HUP; do
  # shellcheck disable=SC2064 # the signal's name goes in now
  trap "on_signal $sig" "$sig"
done

if [ -x "$bin/sorvik-camsim" ] && [ "${SORVIK_NO_SIM:-0}" != 1 ]; then
  address=${SORVIK_SIM_ADDRESS:-127.0.0.2}
  # shellcheck disable=SC2086 # the options are split at blanks on purpose
  "$bin/sorvik-camsim" --address "$address" ${SORVIK_SIM_OPTIONS:-} &
  sim_pid=$!
  if [ ! -f "$work/Sorvik.ini" ]; then
    printf '[General]\nlineEditIP=%s\n' "$address" > "$work/Sorvik.ini"
  fi
fi

cd "$work"
# The console runs in the background so that the traps above run at once
# (bash holds a trap back while a foreground command runs). A background
# command of a script ignores SIGINT and SIGQUIT; the console gets them
# back, so Ctrl-C in the terminal reaches it as before.
( trap - INT QUIT; exec "$bin/Sorvik" "$@" ) &
console_pid=$!
status=0
while :; do
  if wait "$console_pid"; then status=0; else status=$?; fi
  # A trapped signal also ends the wait, with the console still running (or
  # not yet reaped: kill -0 finds it, and the next wait returns its status).
  if ! kill -0 "$console_pid" 2>/dev/null; then
    break
  fi
done
console_pid=""
stop_simulator

# Ended by a signal: the same signal ends the script, as it would have
# without the traps.
if [ -n "$caught" ]; then
  trap - "$caught"
  kill -s "$caught" $$
fi
exit "$status"
