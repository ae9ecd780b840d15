#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, runs every
# test through CTest (under a virtual X server when there is no display), then
# builds the Debian packages and checks them unpacked (scripts/package.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVIK_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
"$top/scripts/build.sh" "$@"
cd "$build"
if [ -n "${DISPLAY:-}" ]; then
  ctest --output-on-failure --timeout 600
else
  xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" ctest --output-on-failure --timeout 600
fi
cd "$top"
SORVIK_BUILD_DIR="$build" "$top/scripts/package.sh"
