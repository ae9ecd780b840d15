#!/usr/bin/env bash
# Takes a picture of the console's main window for the README: starts Sorvik
# under a virtual X server in an empty folder, chooses 640x480 in the
# frame-size dialog, waits for the main window and grabs it.
#
#   scripts/screenshot.sh [output.png]      (default docs/sorvik-main-window.png)
#
# Uses the build in build/ (or $SORVIK_BUILD_DIR); build it first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVIK_BUILD_DIR:-$top/build}
out=${1:-$top/docs/sorvik-main-window.png}
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

if [ -z "${SORVIK_SCREENSHOT_INNER:-}" ]; then
  for tool in xvfb-run xdotool xwininfo ffmpeg; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/deps.sh)" >&2; exit 1; }
  done
  if [ ! -x "$build/bin/Sorvik" ]; then
    echo "screenshot: $build/bin/Sorvik is not built (scripts/build.sh)" >&2
    exit 1
  fi
  export SORVIK_SCREENSHOT_INNER=1 SORVIK_BUILD_DIR="$build"
  exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$0" "$out"
fi

# Inside the virtual X server from here on.
work=$(mktemp -d)
sorvik_pid=""
cleanup() {
  if [ -n "$sorvik_pid" ]; then kill "$sorvik_pid" 2>/dev/null || true; wait "$sorvik_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 60 s for a top-level window whose title matches $1; prints its id.
wait_window() {
  local id=""
  for _ in $(seq 1 120); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.5
  done
  echo "screenshot: no window titled '$1' appeared" >&2
  return 1
}

cd "$work"
"$build/bin/Sorvik" >"$work/sorvik.log" 2>&1 &
sorvik_pid=$!

select_id=$(wait_window '^Select$')
# The 640x480 button has the focus when the dialog opens.
xdotool windowfocus --sync "$select_id" 2>/dev/null || true
xdotool key --window "$select_id" space

main_id=$(wait_window '^Sorvik v1\.1$')
sleep 3   # let the style, the layout and the first paint settle

geometry=$(xwininfo -id "$main_id")
x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
w=$(awk '/Width:/ {print $2}' <<<"$geometry")
h=$(awk '/Height:/ {print $2}' <<<"$geometry")

mkdir -p "$(dirname "$out")"
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${w}x${h}" -i "${DISPLAY}+${x},${y}" \
  -frames:v 1 "$out"
echo "screenshot: $out (${w}x${h})"
