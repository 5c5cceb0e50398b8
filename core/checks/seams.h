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

#include <string>
#include <vector>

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

/* worker pool: hand one command to a worker; 0, or -2 when none could take it (the callback
 * is then never called) */
typedef void (*wproc_callback)(struct wproc_result *wpres, void *data, int flags);
int wproc_run_callback(char *cmd, int timeout, wproc_callback cb, void *data, void *mac);

/* host result processing: the attempt counter before an active check */
int adjust_host_check_attempt(struct host *hst, int is_active);

/* status data (the events room holds their weak stand-ins) */
int update_service_status(struct service *svc, int aggregated_dump);
int update_host_status(struct host *hst, int aggregated_dump);

} /* extern "C" */

/* Jobs the weak wproc_run_callback took, in order; a test finishes one by calling its
 * callback. Tests only. */
struct checks_seam_job {
	std::string command;
	int timeout;
	wproc_callback callback;
	void *data;
};
std::vector<checks_seam_job> &checks_seam_jobs();
/* How many hand-overs the weak wproc_run_callback refuses before it takes one again. */
extern int checks_seam_wproc_refusals;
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
