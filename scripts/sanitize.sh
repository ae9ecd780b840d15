#!/usr/bin/env bash
# Builds the whole project with a sanitizer and runs the whole test suite
# under it, on a virtual X server when there is no display.
#
#   scripts/sanitize.sh asan [CTEST ARGS...]   AddressSanitizer + UndefinedBehaviorSanitizer, build-asan/
#   scripts/sanitize.sh tsan [CTEST ARGS...]   ThreadSanitizer, build-tsan/
#
# Extra arguments go to ctest (for example -R tst_e2e or -E bench). The
# benchmarks are left out: their figures mean nothing under a sanitizer.
# Suppressions (sanitizers/*.supp) cover third-party libraries only; a test
# that brings its own TSAN_OPTIONS (controllink, imagewidget) keeps them.
# SORVIK_SANITIZE_NICE (default 15) lowers the priority of build and tests on
# a shared machine; SORVIK_SANITIZE_JOBS (default 2) is the build's -j.
# Exit status: ctest's (0 when every test passed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
case "$kind" in
  asan) option=-DSORVIK_ASAN=ON ;;
  tsan) option=-DSORVIK_TSAN=ON ;;
  *) echo "usage: $0 asan|tsan [ctest arguments]" >&2; exit 2 ;;
esac
shift
build="$top/build-$kind"
supp="$top/sanitizers"
niceness=${SORVIK_SANITIZE_NICE:-15}
jobs=${SORVIK_SANITIZE_JOBS:-2}

"$top/scripts/deps.sh"
nice -n "$niceness" cmake -S "$top" -B "$build" "$option" -DSORVIK_BENCH=OFF \
  -DQDARKSTYLE_DIR="$top/.deps/qdarkstyle/usr/lib/python3/dist-packages/qdarkstyle" >/dev/null
nice -n "$niceness" cmake --build "$build" -j"$jobs"

# ASan only: libraries stay mapped until exit (see sanitizers/nodlclose.c),
# preloaded into every program of the run, the simulator and FFmpeg's tools
# included; the ASan runtime then need not come first.
preload=
asan_order=
if [ "$kind" = asan ]; then
  cc -shared -fPIC -O2 -o "$build/nodlclose.so" "$supp/nodlclose.c"
  preload="$build/nodlclose.so"
  asan_order=":verify_asan_link_order=0"
fi

# Reports name the file and line of our code; a test fails on the first
# finding (UBSan included), and leak reports are kept apart from the
# third-party leaks listed in lsan.supp.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=0:allocator_may_return_null=0${asan_order}${ASAN_EXTRA:+:$ASAN_EXTRA}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
# halt_on_error=0: every race of a run is reported; the program still exits
# with 66 when there was one, which fails the test.
# ignore_noninstrumented_modules=1: the C library calls (malloc, free, memcpy,
# pthread) that Debian's uninstrumented Qt, GLib, GStreamer and libdbus make
# are not checked, so their internal hand-overs between their own threads
# (Qt's D-Bus thread, GStreamer's pools) are not reported against whichever
# code touches the memory next; every access our own code makes still is.
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:second_deadlock_stack=1:halt_on_error=0:history_size=4:report_signal_unsafe=0:ignore_noninstrumented_modules=1"
# No accessibility bus or desktop portal on a test display: keeps D-Bus
# threads (uninstrumented) out of the programs.
# Sanitized code runs several times slower: the camera-fault tests allow the
# GUI thread longer single gaps than in the default run.
export SORVIK_GUI_GAP_LIMIT_MS=${SORVIK_GUI_GAP_LIMIT_MS:-1500}
# No session bus either: without an address libdbus would autolaunch one
# through X11, and Qt's D-Bus thread would come with it.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/sorvik-no-bus
export QT_ACCESSIBILITY=0
export NO_AT_BRIDGE=1

cd "$build"
ctest_cmd=(nice -n "$niceness" env ${preload:+LD_PRELOAD=$preload} ctest --output-on-failure --timeout 1200 "$@")
if [ -n "${DISPLAY:-}" ]; then
  "${ctest_cmd[@]}"
else
  xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "${ctest_cmd[@]}"
fi
