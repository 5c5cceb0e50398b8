/*
 * seams.h - the headers of the other rooms this room calls; every Part it calls is in the
 * core now, so no stand-in is left.
 */
#ifndef SENTREL_CHECKS_SEAMS_H
#define SENTREL_CHECKS_SEAMS_H

#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>

#include <sentrel/checks.h>
#include <sentrel/process.h>
#include <sentrel/workers.h>
#include <sentrel/flapping.h>
#include <sentrel/notifications.h>
#include <sentrel/perfdata.h>
#include <sentrel/sehandlers.h>
#include <sentrel/statusdata.h>

#endif /* SENTREL_CHECKS_SEAMS_H */
