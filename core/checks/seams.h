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

struct host;
struct service;
struct kvvec;

extern "C" {

/* service and host result processing */
int handle_async_service_check_result(struct service *svc, check_result *cr);
int handle_async_host_check_result(struct host *hst, check_result *cr);

/* worker pool: one decoded answer of a worker */
struct wproc_result {
	unsigned int job_id;
	time_t timeout;
	struct timeval start;
	struct timeval stop;
	struct timeval runtime;
	char *command;
	char *outstd;
	char *outerr;
	char *error_msg;
	char *source;
	int wait_status;
	int error_code;
	int exited_ok;
	int early_timeout;
	struct kvvec *response;
	struct rusage rusage;
};

} /* extern "C" */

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
