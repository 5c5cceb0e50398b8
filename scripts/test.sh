#!/usr/bin/env bash
# Installs what the project needs, builds it with warnings as errors, and runs every test;
# then runs the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and each
# fuzz target for a few seconds (FUZZ_SECONDS, default 10) as a smoke test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

BUILD_DIR="$root/build" "$root/scripts/build.sh" -DSITE_WERROR=ON
# A test that fails is run once more before the run fails: a few integration tests that start
# real servers and processes have timed out under full parallel load; each one's name is printed
# with its first failure, so a flaky test stays visible.
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2)

if [ "${SITE_SKIP_SANITIZE:-0}" != 1 ]; then
  BUILD_DIR="$root/build-asan" BUILD_TYPE=Debug "$root/scripts/build.sh" -DSITE_SANITIZE=ON -DSITE_BENCH=OFF
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -L unit --timeout 300)
fi

if [ "${SITE_SKIP_FUZZ:-0}" != 1 ]; then
  FUZZ_BUILD_DIR="$root/build-fuzz" "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-10}"
fi
