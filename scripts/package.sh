#!/usr/bin/env bash
# Builds the Debian packages from the build folder (cpack), checks them with
# lintian (any error fails), unpacks them into a scratch root (dpkg -x: the
# machine's own packages stay as they are), runs the unpacked Sorvik and
# sorvik-camsim, checks the desktop entry and the AppStream file there,
# verifies the station unit there with systemd-analyze, and builds the
# consumer in scripts/consumer/ against the unpacked SorvikTCP with
# find_package. The packages stay in build/packages/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# --start-console ROOT STATION (used below, under a display): the unpacked
# console starts in a folder of its own without the frame-size dialog and
# logs its first line to the file there.
if [ "${1:-}" = "--start-console" ]; then
  root=$2 station=$3
  timeout 60 "$root/usr/bin/Sorvik" --workdir "$station" --frame-size 320x256 &
  pid=$!
  for _ in $(seq 1 300); do
    if grep -qs 'I Image Size - 320x256' "$station"/logs/Sorvik-*.log; then break; fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  grep -q 'I Image Size - 320x256' "$station"/logs/Sorvik-*.log
  exit
fi
build=${SORVIK_BUILD_DIR:-$top/build}
jobs=${SORVIK_JOBS:-2}

rm -rf "$build/packages"
( cd "$build" && cpack -G DEB >/dev/null )
mapfile -t debs < <(ls "$build"/packages/*.deb)
echo "package: built ${debs[*]##*/}"
for deb in "${debs[@]}"; do
  dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'
done

# Errors fail the run; warnings are printed (README lists those kept and why).
lintian --fail-on error --tag-display-limit 0 "${debs[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
for deb in "${debs[@]}"; do
  dpkg -x "$deb" "$root"
done
libdir=$(dirname "$(find "$root/usr/lib" -name 'libSorvikTCP.so.*' -type f | head -n 1)")
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# No display is needed for either.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/Sorvik" --version)
echo "package: installed Sorvik --version: $version"
[ "$version" = "Sorvik $(dpkg-deb --field "${debs[0]}" Version)" ]
"$root/usr/bin/sorvik-camsim" --help >"$scratch/camsim-help.txt"
grep -q -- '--help' "$scratch/camsim-help.txt"
echo "package: installed sorvik-camsim --help: $(wc -l <"$scratch/camsim-help.txt") lines"

# The unpacked console starts in a folder of its own (no frame-size dialog)
# and logs its first line to the file there, in Korean or not.
station="$scratch/station"
mkdir -p "$station"
if [ -n "${DISPLAY:-}" ]; then
  "$top/scripts/package.sh" --start-console "$root" "$station"
else
  xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$top/scripts/package.sh" --start-console "$root" "$station"
fi
echo "package: installed Sorvik started and wrote $(ls "$station"/logs)"

desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >/dev/null
test -f "$root/usr/share/icons/hicolor/scalable/apps/org.sorvik.Sorvik.svg"
test -f "$root/usr/share/sorvik/translations/lang_ko.qm"

# The unattended stations' unit as systemd reads it once installed:
# systemd-analyze verify in the unpacked root, where ExecStart's /usr/bin/Sorvik
# and the manual page of Documentation= are looked up (MANPATH points man(1)
# there). The targets the unit refers to come from this machine's systemd,
# copied beside it; any line verify prints fails the check, as systemd only
# warns about an unknown key. Then the same with the credentials drop-in of
# the README, and the sysusers.d entry read as the package's postinst has it
# read (a dry run in the root: nothing of this machine changes).
units="$root/lib/systemd/system"
mkdir -p "$units"
cp -a /usr/lib/systemd/system/. "$units/"
rm -f "$units"/sorvik-station@*
test -f "$root/usr/lib/systemd/system/sorvik-station@.service"
verify_station() {
  if ! MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" \
         sorvik-station@example.service >"$scratch/verify.txt" 2>&1 \
     || [ -s "$scratch/verify.txt" ]; then
    cat "$scratch/verify.txt" >&2
    echo "package: systemd-analyze verify faults sorvik-station@example.service ($1)" >&2
    exit 1
  fi
}
verify_station "the unit as installed"
dropin="$root/etc/systemd/system/sorvik-station@example.service.d"
mkdir -p "$dropin"
printf '[Service]\nLoadCredential=%s\nLoadCredential=%s\n' \
  sorvik-login:/etc/sorvik/example/sorvik-login sorvik-mqtt:/etc/sorvik/example/sorvik-mqtt \
  >"$dropin/credentials.conf"
verify_station "with the credentials drop-in"
rm -r "$root/etc/systemd"
systemd-sysusers --root="$root" --dry-run sorvik.conf >"$scratch/sysusers.txt" 2>&1
grep -q "Creating group 'sorvik'" "$scratch/sysusers.txt"
grep -q "Creating user 'sorvik'" "$scratch/sysusers.txt"
echo "package: sorvik-station@.service verified in the unpacked root; sysusers.d creates sorvik"

cmake -S "$top/scripts/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$scratch/consumer" -j"$jobs" >/dev/null
"$scratch/consumer/link-check"
pkg-config --with-path="$libdir/pkgconfig" --modversion sorviktcp vantor tarnimagewidget >/dev/null
echo "package: consumer of the installed SorvikTCP built and ran; pkg-config files resolve"
