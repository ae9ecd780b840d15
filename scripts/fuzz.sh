#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, and runs each of them for ten
# million inputs or ten minutes, whichever comes first, two at a time.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
#
# SECONDS shortens the time per harness (default 600); naming harnesses runs
# only those. Each harness works on a copy of its seed corpus
# (build-fuzz/corpus/<harness>/, kept between runs so coverage accumulates);
# a crashing, leaking, over-allocating or hanging input is written to
# build-fuzz/findings/<harness>/ and the run of that harness stops there.
# Exit status: 0 when no harness found anything.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build="$top/build-fuzz"

seconds=600
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
runs=10000000
all=(fuzz_link_parsers fuzz_credential_cipher fuzz_settings fuzz_coefficients fuzz_status_decoding)
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=("${all[@]}")

# clang and its libFuzzer/sanitizer runtimes (not needed by the default build).
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
missing=()
for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The harnesses compile the code under test from its sources, so no part of
# the system needs to be configured besides fuzz/ itself.
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DSORVIK_FUZZ=ON -DSORVIK_BENCH=OFF \
  -DSORVIK_PARTS= -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target "${harnesses[@]}"

# Single allocations above 64 MiB count as findings: no input of a few KiB
# has a reason to ask for that much (a claimed length must not be trusted).
fuzz_opts=(-runs=$runs -max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=64
           -timeout=30 -print_final_stats=1 -close_fd_mask=1)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local name=$1
  local corpus="$build/corpus/$name" findings="$build/findings/$name" log="$build/logs/$name.log"
  mkdir -p "$corpus" "$findings" "$build/logs"
  cp -n "$top/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  "$build/bin/$name" "${fuzz_opts[@]}" -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || true
}

report_one() {
  local name=$1 log="$build/logs/$1.log" findings="$build/findings/$1"
  local execs found
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
            -o -name 'oom-*' -o -name 'timeout-*' -o -name 'slow-unit-*' \) -newer "$log.start" | wc -l)
  printf '%-24s executions %-10s findings %s\n' "$name" "${execs:-?}" "$found"
  if [ "$found" -gt 0 ]; then
    grep -m1 -E 'ERROR: |runtime error|fuzz_[a-z_]+: ' "$log" | sed 's/^/    /' || true
    find "$findings" -maxdepth 1 -type f -newer "$log.start" | sed 's/^/    /'
  fi
  [ "$found" -eq 0 ]
}

# Two at a time: the machine has two cores.
pids=()
for name in "${harnesses[@]}"; do
  mkdir -p "$build/logs"
  touch "$build/logs/$name.log.start"
  run_one "$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge 2 ]; then
    wait -n || true
    pids=($(jobs -pr))
  fi
done
wait || true

status=0
echo "fuzz: up to $runs runs or ${seconds}s per harness; logs in $build/logs"
for name in "${harnesses[@]}"; do
  report_one "$name" || status=1
done
exit $status
