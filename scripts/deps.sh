#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing) and
# unpacks the QDarkStyleSheet files the program compiles in as a resource.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

mapfile -t wanted < <(grep -v -e '^#' -e '^[[:space:]]*$' "$here/apt-packages.txt")
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The style sheet and its icons come from Debian's python3-qdarkstyle package.
# Installing it would drag in PyQt5, so its .deb is unpacked into .deps/ instead.
qds="$top/.deps/qdarkstyle"
if [ ! -f "$qds/usr/lib/python3/dist-packages/qdarkstyle/dark/darkstyle.qss" ]; then
  if [ -f /usr/lib/python3/dist-packages/qdarkstyle/dark/darkstyle.qss ]; then
    mkdir -p "$qds/usr/lib/python3/dist-packages"
    cp -r /usr/lib/python3/dist-packages/qdarkstyle "$qds/usr/lib/python3/dist-packages/"
  else
    tmp=$(mktemp -d)
    ( cd "$tmp" && apt-get download python3-qdarkstyle >/dev/null 2>&1 ) || {
      "${sudo_cmd[@]}" apt-get update -qq
      ( cd "$tmp" && apt-get download python3-qdarkstyle >/dev/null )
    }
    mkdir -p "$qds"
    dpkg -x "$tmp"/python3-qdarkstyle_*.deb "$qds"
    rm -rf "$tmp"
  fi
fi
