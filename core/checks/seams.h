/*
 * seams.h - the calls this room makes into Parts that are not built yet, each under the name
 * and arguments its owner will give it. seams.cc holds weak defaults that record the call, so
 * tests can see it; the owner's definitions and header take their place.
 */
#ifndef SENTREL_CHECKS_SEAMS_H
#define SENTREL_CHECKS_SEAMS_H

#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>

#include <sentrel/checks.h>
#include <sentrel/process.h>
#include <sentrel/workers.h>

#include <string>
#include <vector>

struct host;
struct service;
struct kvvec;

extern "C" {

/* service and host result processing */
int handle_async_service_check_result(struct service *svc, check_result *cr);
int handle_async_host_check_result(struct host *hst, check_result *cr);

/* host result processing: the attempt counter before an active check */
int adjust_host_check_attempt(struct host *hst, int is_active);

/* status data (the events room holds their weak stand-ins) */
int update_service_status(struct service *svc, int aggregated_dump);
int update_host_status(struct host *hst, int aggregated_dump);

} /* extern "C" */

/* Calls the weak adjust_host_check_attempt saw. */
extern int checks_seam_attempt_adjustments;

/* What the weak result handlers were given, copied before the caller frees it. Tests only. */
#include <string>
#include <vector>
struct checks_seam_result {
	struct service *svc; /* service results */
	struct host *hst;    /* host results */
	check_result cr;     /* the scalar fields; the texts below */
	std::string host_name, service_description, output, source;
	bool has_service_description, has_output;
};
std::vector<checks_seam_result> &checks_seam_results();

#endif /* SENTREL_CHECKS_SEAMS_H */
