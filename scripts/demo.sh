#!/usr/bin/env bash
# Installs what the project needs, builds the core's program, and verifies the bundled demo site's configuration.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
BUILD_DIR="$root/build" TARGETS=sentrel "$root/scripts/build.sh"
cd "$root/demo"
exec "$root/build/core/sentrel" -v "$root/demo/sentrel.cfg"
