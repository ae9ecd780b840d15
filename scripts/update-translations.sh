#!/usr/bin/env bash
# Brings the program's translations up to date with its sources: runs lupdate
# over every source and form of app/ (tests left out) into each
# app/translations/lang_*.ts. New texts arrive unfinished for the translator
# (Qt Linguist, or by hand); texts gone from the sources are dropped.
#
#   scripts/update-translations.sh           update the .ts files in place
#   scripts/update-translations.sh --check   update copies in a scratch folder and
#                                            fail when any entry is unfinished or
#                                            obsolete (the files are left alone)
# LUPDATE names the lupdate program (default: lupdate from PATH or Qt 5's bin).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi

lupdate=${LUPDATE:-}
if [ -z "$lupdate" ]; then
  for c in lupdate /usr/lib/qt5/bin/lupdate /usr/lib/x86_64-linux-gnu/qt5/bin/lupdate; do
    if command -v "$c" >/dev/null 2>&1; then lupdate=$c; break; fi
  done
fi
if [ -z "$lupdate" ]; then
  echo "update-translations: lupdate not found (Debian package qttools5-dev-tools)" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Relative names, sorted: the file list (and so the .ts) does not depend on
# where the tree lives or on the file system's order.
( cd "$top" && find app -path '*/tests' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.ui' \) -print | LC_ALL=C sort ) > "$scratch/sources.lst"

status=0
for ts in "$top"/app/translations/lang_*.ts; do
  name=$(basename "$ts")
  lang=${name#lang_}; lang=${lang%.ts}
  if [ "$check" -eq 1 ]; then
    target="$scratch/$name"
    cp "$ts" "$target"
    ( cd "$top" && "$lupdate" -silent -locations none -target-language "$lang" @"$scratch/sources.lst" -ts "$target" )
    # Untranslated texts and texts the sources no longer have.
    bad=$(grep -c -E 'type="(unfinished|obsolete|vanished)"' "$target" || true)
    if [ "$bad" -ne 0 ]; then
      echo "update-translations: $name has $bad unfinished or obsolete entries after lupdate:" >&2
      grep -B3 -E 'type="(unfinished|obsolete|vanished)"' "$target" | grep -E '<source>|<translation' >&2 || true
      echo "run scripts/update-translations.sh and translate the new texts" >&2
      status=1
    else
      echo "update-translations: $name is complete"
    fi
  else
    ( cd "$top" && "$lupdate" -locations none -no-obsolete -target-language "$lang" @"$scratch/sources.lst" -ts "app/translations/$name" )
  fi
done
exit $status
