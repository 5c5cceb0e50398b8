#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into FUZZ_BUILD_DIR (default: build-fuzz) and runs each
# for SECONDS (default 60), FUZZ_PARALLEL (default 4) at a time. Each target starts from its seed
# corpus and from what earlier runs found (kept in the build tree, never in the sources). A crash,
# leak, time-out or memory blow-up fails the script; the input that caused it is kept beside the
# target's log. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
parallel=${FUZZ_PARALLEL:-4}
jobs=${JOBS:-$(nproc)}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSITE_FUZZ=ON -DSITE_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz -j "$jobs"

out="$build/fuzz/runs"
mkdir -p "$out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local name=$1 seeds=$2 corpus="$build/fuzz/corpus/$1"
  mkdir -p "$corpus"
  local status=0
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/$name-" "$corpus" "$seeds" \
    >"$out/$name.log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz $name: ${runs:-?} executions in ${seconds} s, no finding"
  else
    echo "fuzz $name: FAILED (status $status) after ${runs:-?} executions; log $out/$name.log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$out/$name.log" | head -5 || true
  fi
  return "$status"
}

targets=()
while read -r name seeds; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ]; then
    want=0
    for t in "$@"; do [ "$t" = "$name" ] && want=1; done
    [ $want -eq 1 ] || continue
  fi
  targets+=("$name $seeds")
done <"$build/fuzz/targets.txt"

failed=0
pids=()
for entry in "${targets[@]}"; do
  # shellcheck disable=SC2086
  run_one $entry &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
