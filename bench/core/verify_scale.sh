#!/usr/bin/env bash
# Times "sentrel -v" on a generated site of the given scale and on one twice as large, and
# prints seconds, peak memory and the growth ratio. Usage: verify_scale.sh [SENTREL] [SCALE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sentrel=${1:-$here/../../build/core/sentrel}
scale=${2:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
	local dir=$1
	/usr/bin/time -f "%e %M" -o "$dir/time" taskset -c 0 "$sentrel" -v "$dir/main.cfg" >"$dir/out" || {
		tail -5 "$dir/out"; exit 1; }
	read -r secs kb <"$dir/time"
	echo "$secs $kb"
}

python3 "$here/gen_site.py" "$work/one" "$scale"
python3 "$here/gen_site.py" "$work/two" "$(echo "$scale * 2" | bc -l)"
read -r s1 m1 < <(run "$work/one")
read -r s2 m2 < <(run "$work/two")
printf 'scale %s:   %6.2f s  %7.1f MiB\n' "$scale" "$s1" "$(echo "$m1/1024" | bc -l)"
printf 'scale x2:   %6.2f s  %7.1f MiB\n' "$s2" "$(echo "$m2/1024" | bc -l)"
printf 'growth ratio (time): %.2f\n' "$(echo "$s2 / $s1" | bc -l)"
