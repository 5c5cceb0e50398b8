#!/usr/bin/env bash
# Times "sentrel -v" on sites made of one long chain (member groups, templates, parents) of N
# and of 2N objects, and prints seconds and the growth ratio: about 2 for linear work, about 4
# for quadratic. Usage: chain_scale.sh [SENTREL] [N]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sentrel=${1:-$here/../../build/core/sentrel}
n=${2:-50000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
	local dir=$1
	/usr/bin/time -f "%e" -o "$dir/time" taskset -c 0 "$sentrel" -v "$dir/main.cfg" >"$dir/out" || {
		tail -5 "$dir/out"; exit 1; }
	cat "$dir/time"
}

for kind in hostgroup_members templates parents; do
	python3 "$here/gen_chain.py" "$work/$kind-1" "$kind" "$n"
	python3 "$here/gen_chain.py" "$work/$kind-2" "$kind" "$((2 * n))"
	s1=$(run "$work/$kind-1")
	s2=$(run "$work/$kind-2")
	printf '%-18s %7d: %6.2f s   %7d: %6.2f s   growth ratio %.2f\n' "$kind" "$n" "$s1" \
		"$((2 * n))" "$s2" "$(echo "$s2 / ($s1 + 0.005)" | bc -l)"
done
