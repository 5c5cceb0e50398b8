#!/usr/bin/env bash
# Checks per second of sentrel on N services of "check_dummy 0" run through taskloom.so, a
# gearmand on 127.0.0.1 and taskloom_worker, against the same site run by the core's own
# workers, in the same run (bench/core/check_rate.sh measures each).  The core counts the checks
# it starts itself, so for the module path the rate line reads 0: compare the share of services
# checked and the mean latency, which grows without bound once a path falls behind the demand.
#
#   module_rate.sh [BUILD] [N] [SECONDS]      defaults: build 2000 60
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
n=${2:-2000}
seconds=${3:-60}
workers=${WORKERS:-$(nproc)}
work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cleanup() {
	[ -n "${worker:-}" ] && kill -TERM "$worker" 2>/dev/null && wait "$worker" 2>/dev/null
	[ -n "${server:-}" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
	rm -rf "$work"
}
trap cleanup EXIT

gearmand --listen=127.0.0.1 --port="$port" --threads=1 --log-file=none --pid-file="$work/gearmand.pid" &
server=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
"$build/dispatch/worker/taskloom_worker" server=127.0.0.1:$port encryption=no services hosts \
	p1_file="$here/../../dispatch/worker/taskloom_p1.pl" min-worker="$workers" max-worker=$((workers * 4)) \
	logfile="$work/worker.log" pidfile="$work/worker.pid" >"$work/worker.console" 2>&1 &
worker=$!

echo "through taskloom.so, gearmand and taskloom_worker:"
EXTRA_MAIN="event_broker_options=-1
broker_module=$build/dispatch/taskloom.so server=127.0.0.1:$port encryption=no services=yes hosts=yes" \
	BARE=0 "$here/../core/check_rate.sh" "$build/core/sentrel" "$n" "$seconds"
echo "through the core's own workers:"
BARE=0 "$here/../core/check_rate.sh" "$build/core/sentrel" "$n" "$seconds"
