#!/usr/bin/env bash
# Configures and builds the project into build/ (or $SORVIK_BUILD_DIR).
# Extra arguments go to the CMake configure step (for example -DSORVIK_TSAN=ON).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVIK_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DQDARKSTYLE_DIR="$top/.deps/qdarkstyle/usr/lib/python3/dist-packages/qdarkstyle" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
