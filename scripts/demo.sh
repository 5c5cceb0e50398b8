#!/usr/bin/env bash
# Installs what the project needs, builds the core's program, verifies the bundled demo site,
# then runs the core on it in the foreground for a while (or until Ctrl-C) with real plugins
# checking this machine, and prints the state of every host and service at the end.
#
#   scripts/demo.sh [seconds]      default 60
#
# DEMO_INTERVAL_LENGTH (default 2) is the length of the site's interval unit in seconds for
# the run, so checks every "5 units" come round within the demo; the site itself says 60.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
unit=${DEMO_INTERVAL_LENGTH:-2}

if [ "${DEMO_SKIP_BUILD:-0}" != 1 ]; then
  "$root/scripts/install-deps.sh"
  BUILD_DIR="$root/build" TARGETS=sentrel "$root/scripts/build.sh"
fi
sentrel="$root/build/core/sentrel"
demo="$root/demo"

# The plugins' folder is wherever the package put check_dummy.
plugin_dir=$(dpkg -L monitoring-plugins-basic 2>/dev/null | grep '/check_dummy$' | head -n 1 | xargs -r dirname)
if [ -z "$plugin_dir" ]; then
  echo "demo: monitoring-plugins-basic is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

# This run's copy of the main configuration: the plugin folder found above, the user running
# the demo, and the shorter interval unit. Relative paths stay relative to demo/.
printf '# Written by scripts/demo.sh.\n$USER1$=%s\n' "$plugin_dir" >"$demo/var/demo-resource.cfg"
sed -e "s|^resource_file=.*|resource_file=var/demo-resource.cfg|" \
    -e "s|^sentrel_user=.*|sentrel_user=$(id -un)|" \
    -e "s|^sentrel_group=.*|sentrel_group=$(id -gn)|" \
    -e "s|^interval_length=.*|interval_length=$unit|" \
    "$demo/sentrel.cfg" >"$demo/demo-run.cfg"
config="$demo/demo-run.cfg"

echo "== Verifying the demo site (plugins in $plugin_dir)"
"$sentrel" -v "$config"

echo "== Running sentrel for ${seconds}s (Ctrl-C stops it sooner); log: demo/var/log/sentrel.log"
rm -f "$demo/var/status.snapshot"
"$sentrel" "$config" &
core=$!
stop_core() { kill -TERM "$core" 2>/dev/null || true; }
trap stop_core INT TERM
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ] && kill -0 "$core" 2>/dev/null; do
  sleep 1
  # The core removes its status file when it stops; keep the last full one.
  [ -s "$demo/var/status.dat" ] && cp "$demo/var/status.dat" "$demo/var/status.snapshot" 2>/dev/null || true
done
stop_core
wait "$core" || true
trap - INT TERM

echo "== States at the end"
if [ ! -s "$demo/var/status.snapshot" ]; then
  echo "demo: no status file was written; see demo/var/log/sentrel.log" >&2
  exit 1
fi
awk -F= '
  function state(kind, code) {
    if (kind == "host") return code == 0 ? "UP" : code == 1 ? "DOWN" : "UNREACHABLE"
    return code == 0 ? "OK" : code == 1 ? "WARNING" : code == 2 ? "CRITICAL" : "UNKNOWN"
  }
  /^hoststatus \{/ { kind = "host"; next }
  /^servicestatus \{/ { kind = "service"; next }
  /^\t\}/ {
    if (kind != "") {
      name = kind == "host" ? host : host "/" svc
      printf "%-8s %-28s %-11s %-5s %s\n", kind, name, state(kind, code), checked ? type : "-", checked ? out : "(not checked yet)"
    }
    kind = ""; next
  }
  kind != "" {
    key = substr($1, 2); val = substr($0, length($1) + 2)
    if (key == "host_name") host = val
    else if (key == "service_description") svc = val
    else if (key == "current_state") code = val + 0
    else if (key == "state_type") type = val == 1 ? "HARD" : "SOFT"
    else if (key == "has_been_checked") checked = val + 0
    else if (key == "plugin_output") out = val
  }
' "$demo/var/status.snapshot"
