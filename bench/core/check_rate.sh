#!/usr/bin/env bash
# Runs sentrel on N services of "check_dummy 0", each due every second (check interval 1,
# interval_length=1), for SECONDS, and reports the checks per second it ran and their mean
# latency, next to the bare rate of starting the same plugin from plain spawn loops (one per
# worker) with as many processes at once as the core had on average, measured in the same run.
#
#   check_rate.sh [SENTREL] [N] [SECONDS]      defaults: build/core/sentrel 2000 60
# EXTRA_MAIN holds main-configuration lines to add (a broker module, say); BARE=0 skips the bare
# spawn rate.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sentrel=${1:-$here/../../build/core/sentrel}
spawn_rate=${SPAWN_RATE:-$(dirname "$sentrel")/../bench/core/core_spawn_rate}
n=${2:-2000}
seconds=${3:-60}
workers=${WORKERS:-$(nproc)}
plugin_dir=$(dpkg -L monitoring-plugins-basic | grep '/check_dummy$' | head -n 1 | xargs dirname)
work=$(mktemp -d)
trap '[ -n "${core:-}" ] && kill -TERM "$core" 2>/dev/null; rm -rf "$work"' EXIT

python3 "$here/gen_dummy_site.py" "$work" "$n" "$plugin_dir" "$workers" "$(id -un)" "$(id -gn)" "${EXTRA_MAIN:-}"

"$sentrel" "$work/main.cfg" >"$work/console.txt" 2>&1 &
core=$!
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ] && kill -0 "$core" 2>/dev/null; do
	sleep 1
	[ -s "$work/status.dat" ] && cp "$work/status.dat" "$work/status.last" 2>/dev/null || true
done
kill -TERM "$core"
wait "$core" || true
core=
[ -s "$work/status.last" ] || { echo "no status file was written:"; tail -20 "$work/sentrel.log"; exit 1; }

python3 - "$work/status.last" "$plugin_dir/check_dummy" "$workers" "$n" "$spawn_rate" "${BARE:-1}" <<'EOF'
import sys
status, plugin, workers, n, spawn_rate, bare_wanted = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6] == "1"
blocks, cur = [], None
for line in open(status):
    line = line.rstrip("\n")
    if line.endswith(" {"):
        cur = {"kind": line[:-2]}
    elif line == "\t}":
        blocks.append(cur); cur = None
    elif cur is not None and "=" in line:
        k, v = line[1:].split("=", 1); cur[k] = v
info = next(b for b in blocks if b["kind"] == "info")
prog = next(b for b in blocks if b["kind"] == "programstatus")
svcs = [b for b in blocks if b["kind"] == "servicestatus"]
elapsed = int(info["created"]) - int(prog["program_start"])
five_min = int(prog["active_scheduled_service_check_stats"].split(",")[1])
rate = five_min / elapsed if elapsed > 0 else 0.0
checked = [s for s in svcs if s.get("has_been_checked") == "1"]
latency = sum(float(s["check_latency"]) for s in checked) / len(checked) if checked else float("nan")
exec_time = sum(float(s["check_execution_time"]) for s in checked) / len(checked) if checked else 0.0
# Checks running at once on average (Little's law: rate times time in the system).
at_once = max(1, round(rate * exec_time))

print(f"services {n}, each due every 1 s (demand {n} checks/s); {workers} workers; run {elapsed} s")
print(f"sentrel: {rate:8.1f} checks/s, mean latency {latency:.3f} s ({len(checked)} of {len(svcs)} checked)")
if not bare_wanted:
    sys.exit(0)
# The bare rate: the same plugin started and waited for, as many at once as the core ran.
import subprocess
bare = float(subprocess.run([spawn_rate, str(workers), str(at_once), "15", plugin, "0"], capture_output=True, text=True,
                            check=True).stdout)

print(f"bare:    {bare:8.1f} starts/s with {at_once} at once from {workers} spawners (the core's mean: {rate:.0f}/s x {exec_time:.4f} s)")
print(f"ratio:   {rate / bare:.2f} of the bare rate")
EOF
