#!/usr/bin/env bash
# Puts every Debian 12 package the project builds, tests or benchmarks with on this machine.
# Idempotent: packages already present are left alone; the package lists are fetched once per run
# only when something is missing.
set -euo pipefail

packages=(
  # build and test
  build-essential g++ cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  g++-multilib
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes, llvm-symbolizer for reports
  clang libclang-rt-dev llvm
  # shipper
  libcurl4-openssl-dev libpcre2-dev nlohmann-json3-dev libmicrohttpd-dev
  # dispatcher and worker
  libgearman-dev libssl-dev libperl-dev
  # real peers for the tests
  gearman-job-server gearman-tools influxdb influxdb-client monitoring-plugins-basic
  # a real Livestatus client for the Livestatus module's tests
  libmonitoring-livestatus-perl
  # misc tools the tests call
  util-linux procps curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Package services (influxd, gearmand) must not start on install; a policy-rc.d that refuses it
# is expected to be in place and is left alone.
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
