#!/usr/bin/env bash
# Writes the status file of the generated site (10,000 hosts and 100,000 services at scale 1)
# and times it next to cp of a file of the same size. Usage: status_scale.sh [BENCH] [SCALE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../../build/bench/core/core_status_file_bench}
scale=${2:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen_site.py" "$work/site" "$scale"
"$bench" "$work/site" 5
