/*
 * sehandlers.h - event handlers (global and per object, after state changes) and the
 * obsessive commands that hand every result on. Both are expanded with the object's macros
 * and run as worker jobs; the engine does not wait for them. Engine thread only.
 * C-compatible.
 */
#ifndef SENTREL_SEHANDLERS_H
#define SENTREL_SEHANDLERS_H

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;
struct zurize_macros;
struct wproc_result;

/* The data of an obsessive job, freed by its completion callback. */
typedef struct obsessive_compulsive_job {
	struct host *hst;
	struct service *svc; /* NULL for a host job */
} obsessive_compulsive_job;

int handle_service_event(struct service *svc);
int handle_host_event(struct host *hst);
int run_global_service_event_handler(struct zurize_macros *mac, struct service *svc);
int run_service_event_handler(struct zurize_macros *mac, struct service *svc);
int run_global_host_event_handler(struct zurize_macros *mac, struct host *hst);
int run_host_event_handler(struct zurize_macros *mac, struct host *hst);
int obsessive_compulsive_service_check_processor(struct service *svc);
int obsessive_compulsive_host_check_processor(struct host *hst);
/* data is the label ("Host", "Service", "Global host", "Global service"). */
void event_handler_job_handler(struct wproc_result *wpres, void *data, int flags);
void obsessive_compulsive_job_handler(struct wproc_result *wpres, void *data, int flags);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_SEHANDLERS_H */
