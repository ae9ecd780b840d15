#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, starts the
# camera simulator on 127.0.0.2 and the console against it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVIK_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
"$top/scripts/build.sh"

bin="$build/bin"
if [ ! -x "$bin/Sorvik" ]; then
  echo "run: the console is not built yet (bin/Sorvik missing)" >&2
  exit 1
fi

# The console keeps Sorvik.ini in its working directory.
work=${SORVIK_WORKDIR:-$top/run}
mkdir -p "$work"

sim_pid=""
if [ -x "$bin/sorvik-camsim" ] && [ "${SORVIK_NO_SIM:-0}" != 1 ]; then
  "$bin/sorvik-camsim" --address 127.0.0.2 &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
  if [ ! -f "$work/Sorvik.ini" ]; then
    printf '[General]\nlineEditIP=127.0.0.2\n' > "$work/Sorvik.ini"
  fi
fi

cd "$work"
"$bin/Sorvik" "$@"
