#!/usr/bin/env bash
# Installs OpenCV's image processing library, which only the resize benchmark
# uses (the program never links it). Reconfigure the build afterwards so that
# bench_resize picks it up.
set -euo pipefail
if dpkg-query -W -f='${Status}' libopencv-imgproc-dev 2>/dev/null | grep -q 'install ok installed'; then
  echo "libopencv-imgproc-dev is installed"
  exit 0
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends libopencv-imgproc-dev
echo "installed libopencv-imgproc-dev; re-run cmake on your build folder to enable the OpenCV column"
