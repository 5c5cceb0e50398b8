/*
 * seams.h - the calls this room makes into Parts that are not built yet, each under the name
 * and arguments its owner will give it. seams.cc holds weak defaults that record the call, so
 * tests can see it; the owner's definitions and header take their place.
 *
 * Not defined here because another room already stands in for them: update_service_status
 * and update_host_status (events).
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
#include <sentrel/sehandlers.h>

#include <string>
#include <vector>

struct host;
struct service;

extern "C" {

/* status and performance-data files */
int update_service_status(struct service *svc, int aggregated_dump);
int update_host_status(struct host *hst, int aggregated_dump);
int update_service_performance_data(struct service *svc);
int update_host_performance_data(struct host *hst);

} /* extern "C" */

/* What the weak defaults of seams.cc saw, in order: the function's name, its object
 * and one number (the flags as decimal digits). Tests only. */
struct checks_seam_call {
	std::string name;
	void *object;
	long number;
};
std::vector<checks_seam_call> &checks_seam_calls();

#endif /* SENTREL_CHECKS_SEAMS_H */
