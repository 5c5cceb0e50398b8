/*
 * seams.h - the calls this room makes into parts of the engine that are not built yet, each
 * under the name and arguments its owner will give it. seams.cc holds weak defaults that do
 * nothing but record the call, so tests can see it; the owner's definitions take their place,
 * and the owner's header replaces the matching lines here. Where the owner's header is already
 * in place it is included, and only the weak definition stands in.
 */
#ifndef SENTREL_EVENTS_SEAMS_H
#define SENTREL_EVENTS_SEAMS_H

#include <sys/time.h>
#include <time.h>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/comments.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/nebstructs.h>
#include <sentrel/notifications.h>
#include <sentrel/process.h>
#include <sentrel/workers.h>

struct host;
struct service;

/* What the weak defaults saw: the function's name, its object (event, host, service or
 * NULL) and one number (options, type or id). Tests only. */
#include <string>
#include <vector>
struct events_seam_call {
	std::string name;
	void *object;
	long number;
};
std::vector<events_seam_call> &events_seam_calls();
int events_seam_count(const char *name);

#endif /* SENTREL_EVENTS_SEAMS_H */
