#!/usr/bin/env bash
# Holds every #include of the core's rooms against the layer table: a room may include the
# public headers of its own layer and of lower ones, and no internal header of another room.
# A public header missing from the table fails the test, so each new header names its owner.
set -uo pipefail
core=${1:-$(cd "$(dirname "$0")" && pwd)}

# room -> layer; the engine's rooms share one layer and may call each other.
declare -A layer=(
  [include]=0 [clock]=1 [log]=2 [base]=3 [config]=4 [objects]=5 [objread]=6
  [events]=7 [checks]=7 [workers]=7 [macros]=7 [broker]=7 [commands]=7 [downtime]=7
  [notify]=7 [qh]=7 [process]=7 [files]=7
  [program]=8 [testing]=9
)
# public header -> owning room
declare -A owner=(
  [common.h]=include [objectlist.h]=base [clock.h]=clock [logging.h]=log
  [sl_alloc.h]=base [shared.h]=base [defaults.h]=base
  [configuration.h]=config [utils.h]=config
  [objects.h]=objects [preflight.h]=objects
  [xodtemplate.h]=objread
  [object_cache.h]=files [statusdata.h]=files [sretention.h]=files [perfdata.h]=files
  [macros.h]=macros
  [process.h]=process [comments.h]=downtime [downtime.h]=downtime
  [nebmods.h]=broker [nebmodules.h]=broker [nebcallbacks.h]=broker [neberrors.h]=broker
  [nebstructs.h]=broker [broker.h]=broker
  [commands.h]=commands
  [query_handler.h]=qh [evrad.h]=qh
  [events.h]=events [timeperiods.h]=events [checks.h]=checks
  [workers.h]=workers
  [notifications.h]=notify [flapping.h]=notify [sehandlers.h]=notify
)

# The room a file belongs to: its folder, or for a public header the header's owner.
room_of() {
  local rel=${1#"$core"/}
  case "$rel" in
    include/sentrel/*) echo "${owner[$(basename "$rel")]:-unowned}" ;;
    include/*) echo all ;;  # the C check of every public header
    *) echo "${rel%%/*}" ;;
  esac
}

fail=0
while IFS= read -r file; do
  room=$(room_of "$file")
  [ "$room" = all ] && continue
  if [ -z "${layer[$room]:-}" ]; then
    echo "$file: room '$room' is not in the layer table"; fail=1; continue
  fi
  while IFS= read -r inc; do
    own=${owner[$inc]:-}
    if [ -z "$own" ]; then
      echo "$file: <sentrel/$inc> has no owning room in the table"; fail=1; continue
    fi
    if [ "${layer[$own]}" -gt "${layer[$room]}" ]; then
      echo "$file: room '$room' (layer ${layer[$room]}) includes <sentrel/$inc> of '$own' (layer ${layer[$own]})"
      fail=1
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<sentrel\/([^>]+)>.*/\1/p' "$file")
  # Internal headers are included with quotes, from their own folder or the test support.
  dir=$(dirname "$file")
  while IFS= read -r inc; do
    if [ ! -e "$dir/$inc" ] && [ ! -e "$core/testing/$inc" ] && \
       ! { [[ "$file" == *_test.cc || "$file" == */testing/* ]] && [ -e "$core/objects/$inc" ]; }; then
      echo "$file: \"$inc\" is not a header of room '$room'"; fail=1
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
done < <(find "$core" -path "$core/testdata" -prune -o -type f \( -name '*.h' -o -name '*.c' -o -name '*.cc' \) -print)
[ $fail -eq 0 ] && echo "layering: every include keeps to its layer"
exit $fail
