#!/usr/bin/env bash
# Checks per second of sentrel on N services of "check_dummy 0", each due every second, run
# through taskloom.so, a gearmand on 127.0.0.1 and taskloom_worker, against the same site run by
# the core's own workers, in the same run.
#
# Both paths are measured the same way, from what both go through: every result the core
# processes writes one line to its service performance-data file ("$TIMET$ latency execution
# time"), whichever path brought the result.  The rate is the lines stamped inside the steady
# window (the first WARM seconds of spreading and the last, partial second left out) divided by
# the window's length; the mean latency of the same lines shows whether a path keeps up with
# the demand (it grows without bound once a path falls behind).
#
# The module hands its results to the core at each check-reaper event, so both sites reap every
# second (check_result_reaper_frequency=1, the shortest); the core's own results are processed
# as they arrive.
#
#   module_rate.sh [BUILD] [N] [SECONDS]      defaults: build 2000 60
# WORKERS (default nproc): the core's check_workers and taskloom_worker's min-worker (its
# max-worker is four times as many); WARM (default 10) seconds left out at the start;
# GEARMAND_THREADS (default 4, gearmand's own default) its I/O threads.  The core's thread waits
# for the job server's answer to every submission, so a single I/O thread, shared with all the
# workers' traffic, slows the core down on a loaded machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
n=${2:-2000}
seconds=${3:-60}
workers=${WORKERS:-$(nproc)}
warm=${WARM:-10}
gearmand_threads=${GEARMAND_THREADS:-4}
plugin_dir=$(dpkg -L monitoring-plugins-basic | grep '/check_dummy$' | head -n 1 | xargs dirname)
work=$(mktemp -d)
stop_pid() { # pid: TERM it and wait for it
	kill -TERM "$1" 2>/dev/null && wait "$1" 2>/dev/null || true
}
cleanup() {
	[ -n "${core:-}" ] && stop_pid "$core"
	[ -n "${worker:-}" ] && stop_pid "$worker"
	[ -n "${server:-}" ] && stop_pid "$server"
	rm -rf "$work"
}
trap cleanup EXIT

# site <dir> [extra main-configuration lines]: the same N services for both paths.
site() {
	mkdir -p "$1"
	# Every result the core processes writes one line: the rate is read off this file.
	local tab=$'\t' perfdata
	perfdata="process_performance_data=1
service_perfdata_file=$1/service-perfdata
service_perfdata_file_template=\$TIMET\$$tab\$SERVICELATENCY\$$tab\$SERVICEEXECUTIONTIME\$
service_perfdata_file_mode=a"
	python3 "$here/../core/gen_dummy_site.py" "$1" "$n" "$plugin_dir" "$workers" "$(id -un)" "$(id -gn)" \
		"$perfdata${2:+
$2}"
}

# run <dir> <label>: runs sentrel on the site for SECONDS and prints its figures; the rate goes
# to <dir>/rate.
run() {
	local load
	load=$(cut -d' ' -f1-3 /proc/loadavg)
	"$build/core/sentrel" "$1/main.cfg" >"$1/console.txt" 2>&1 &
	core=$!
	local end=$((SECONDS + seconds))
	while [ $SECONDS -lt $end ] && kill -0 "$core" 2>/dev/null; do sleep 1; done
	kill -0 "$core" 2>/dev/null || { echo "sentrel ended early:"; tail -20 "$1/sentrel.log"; exit 1; }
	stop_pid "$core"
	core=
	python3 - "$1/service-perfdata" "$warm" "$n" "$2" "$load" "$1/rate" <<'EOF'
import sys
path, warm, n, label, load, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
rows = []
for line in open(path):
    f = line.rstrip("\n").split("\t")
    if len(f) == 3:
        rows.append((int(f[0]), float(f[1]), float(f[2])))
if not rows:
    sys.exit(f"{label}: no results were processed")
first, last = min(r[0] for r in rows), max(r[0] for r in rows)
lo, hi = first + warm, last  # the last second is partial: left out
window = [r for r in rows if lo <= r[0] < hi]
span = hi - lo
if span <= 0 or not window:
    sys.exit(f"{label}: run too short for a steady window of the results")
rate = len(window) / span
latency = sum(r[1] for r in window) / len(window)
print(f"{label}: {rate:8.1f} checks/s  mean latency {latency:.3f} s  ({len(window)} results in {span} s; load {load})")
open(out, "w").write(f"{rate}\n")
EOF
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
gearmand --listen=127.0.0.1 --port="$port" --threads="$gearmand_threads" --log-file=none \
	--pid-file="$work/gearmand.pid" &
server=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
"$build/dispatch/worker/taskloom_worker" server=127.0.0.1:$port encryption=no services hosts \
	p1_file="$here/../../dispatch/worker/taskloom_p1.pl" min-worker="$workers" max-worker=$((workers * 4)) \
	logfile="$work/worker.log" pidfile="$work/worker.pid" >"$work/worker.console" 2>&1 &
worker=$!

echo "services $n, each due every 1 s (demand $n checks/s); $workers workers; gearmand with $gearmand_threads I/O threads; ${seconds} s each, first ${warm} s left out"
site "$work/module" "event_broker_options=-1
broker_module=$build/dispatch/taskloom.so server=127.0.0.1:$port encryption=no services=yes hosts=yes"
run "$work/module" "module path"
stop_pid "$worker"
worker=
site "$work/core" ""
run "$work/core" "core's own "
python3 -c "import sys; m, c = (float(open(p).read()) for p in sys.argv[1:]); print(f'ratio:       {m / c:8.2f} (module path / core\'s own workers)')" \
	"$work/module/rate" "$work/core/rate"
