/*
 * public_headers.c: compiles every public core header as C, so a header that slips into
 * C++-only constructs breaks the build rather than a broker module. Each concern appends
 * its own public headers here.
 */
#include <sentrel/common.h>
#include <sentrel/clock.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/shared.h>
#include <sentrel/objectlist.h>
#include <sentrel/objects.h>
#include <sentrel/defaults.h>
#include <sentrel/logging.h>
#include <sentrel/configuration.h>
#include <sentrel/xodtemplate.h>
#include <sentrel/utils.h>
#include <sentrel/preflight.h>
#include <sentrel/object_cache.h>
#include <sentrel/macros.h>
#include <sentrel/process.h>
#include <sentrel/comments.h>
#include <sentrel/downtime.h>
#include <sentrel/neberrors.h>
#include <sentrel/nebmodules.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/nebstructs.h>
#include <sentrel/nebmods.h>
#include <sentrel/broker.h>
#include <sentrel/commands.h>
#include <sentrel/query_handler.h>
#include <sentrel/timeperiods.h>
#include <sentrel/events.h>
#include <sentrel/checks.h>
#include <sentrel/perfdata.h>
#include <sentrel/evrad.h>
#include <sentrel/statusdata.h>
#include <sentrel/notifications.h>
#include <sentrel/flapping.h>
#include <sentrel/sehandlers.h>
#include <sentrel/sretention.h>
#include <sentrel/workers.h>
