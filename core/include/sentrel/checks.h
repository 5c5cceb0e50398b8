/*
 * checks.h - check results on their way to the state machines, the named producers of
 * results, the check-result spool directory and the per-minute check statistics.
 *
 * Whatever produced it (a worker process, a spool file, a broker module), a check outcome
 * reaches the host or service state machine as one check_result through
 * process_check_result. Broker modules rely on init_check_result, process_check_result and
 * free_check_result exactly as declared here. C-compatible.
 */
#ifndef SENTREL_CHECKS_H
#define SENTREL_CHECKS_H

#include <stdio.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct wproc_result; /* a worker's decoded answer (workers.h) */
struct host;
struct service;

/* object_check_type */
#define SERVICE_CHECK 0
#define HOST_CHECK 1

/* check_type */
#define CHECK_TYPE_ACTIVE 0
#define CHECK_TYPE_PASSIVE 1
#define CHECK_TYPE_PARENT 2
#define CHECK_TYPE_FILE 3
#define CHECK_TYPE_OTHER 4

/* check_options and timed_event.event_options */
#define CHECK_OPTION_NONE 0
#define CHECK_OPTION_FORCE_EXECUTION 1
#define CHECK_OPTION_FRESHNESS_CHECK 2
#define CHECK_OPTION_ORPHAN_CHECK 4
#define CHECK_OPTION_DEPENDENCY_CHECK 8

/* A named producer of results. */
typedef struct check_engine {
	const char *name;
	const char *(*source_name)(void *source); /* names one result's source */
	void (*clean_result)(void *data);         /* releases producer data; NULL in the core */
} check_engine;

typedef struct check_result {
	int object_check_type;     /* SERVICE_CHECK or HOST_CHECK */
	char *host_name;           /* owned */
	char *service_description; /* owned; service results only */
	int check_type;
	int check_options;
	int scheduled_check;  /* 1: ran from the schedule */
	int reschedule_check; /* 1: schedule the next check after this result */
	char *output_file;    /* not owned: the spool file it came from */
	FILE *output_file_fp; /* always NULL */
	double latency;
	struct timeval start_time;
	struct timeval finish_time;
	int early_timeout;
	int exited_ok;
	int return_code;
	char *output; /* owned; short output, long output and perf data unsplit */
	struct rusage rusage;
	struct check_engine *engine; /* NULL for the core's own worker results */
	void *source;                /* producer-specific; a worker result's worker name */
} check_result;

/* The core's two engines: worker processes (for modules; the core's own worker results carry
 * no engine) and the spool directory. */
extern struct check_engine zurize_check_engine;
extern struct check_engine zurize_spool_check_engine;

/* ---- one-minute check statistics ---- */
#define ACTIVE_SCHEDULED_SERVICE_CHECK_STATS 0
#define ACTIVE_ONDEMAND_SERVICE_CHECK_STATS 1
#define PASSIVE_SERVICE_CHECK_STATS 2
#define ACTIVE_SCHEDULED_HOST_CHECK_STATS 3
#define ACTIVE_ONDEMAND_HOST_CHECK_STATS 4
#define PASSIVE_HOST_CHECK_STATS 5
#define ACTIVE_CACHED_HOST_CHECK_STATS 6
#define ACTIVE_CACHED_SERVICE_CHECK_STATS 7
#define EXTERNAL_COMMAND_STATS 8
#define PARALLEL_HOST_CHECK_STATS 9
#define SERIAL_HOST_CHECK_STATS 10
#define MAX_CHECK_STATS_TYPES 11
#define CHECK_STATS_BUCKETS 15

typedef struct check_stats {
	int current_bucket;
	int bucket[CHECK_STATS_BUCKETS];
	int overflow_bucket; /* what current_bucket held when it was last taken over */
	int minute_stats[3]; /* last 1, 5 and 15 minutes */
	time_t last_update;
} check_stats;

extern check_stats check_statistics[MAX_CHECK_STATS_TYPES];

/* Checks handed to workers and not yet answered; shared with broker modules. */
extern int currently_running_service_checks;
extern int currently_running_host_checks;

/* ---- results ---- */
int init_check_result(check_result *cr);
int free_check_result(check_result *cr);
const char *check_result_source(check_result *cr);
/* Routes one result to its host or service; -2 for NULL or an unknown object. The record
 * is only read: the caller frees it. */
int process_check_result(check_result *cr);
/* Completion callback of a check job: arg is the job's check_result, which is routed and
 * then freed with its texts; wpres is NULL when the job was dropped unanswered. */
void handle_worker_check(struct wproc_result *wpres, void *arg, int flags);

/* ---- active checks ---- */
/* check_service_dependencies / check_host_dependencies */
#define DEPENDENCIES_OK 0
#define DEPENDENCIES_FAILED 1

/* When the engine last stopped, as the retention file tells; 0 when unknown. */
extern time_t last_program_stop;

/* Place or move the object's one check event. OK, or ERROR when no event could be had. */
int schedule_service_check(struct service *svc, time_t check_time, int options);
int schedule_host_check(struct host *hst, time_t check_time, int options);
/* Handlers of the check events: 0 when the check started, -2 when it was put off. */
int run_scheduled_service_check(struct service *svc, int check_options, double latency);
int run_scheduled_host_check(struct host *hst, int check_options, double latency);
/* 0: started, taken over by a module, or handed over; -2: not run. time_is_valid and
 * preferred_time are optional out-values for the caller's rescheduling. */
int run_async_service_check(struct service *svc, int check_options, int scheduled_check, int reschedule_check,
			    int *time_is_valid, time_t *preferred_time, double latency);
int run_async_host_check(struct host *hst, int check_options, int scheduled_check, int reschedule_check,
			 int *time_is_valid, time_t *preferred_time, double latency);
/* 0 when a check may run now, -2 otherwise; *new_time receives a preferred time. */
int check_service_check_viability(struct service *svc, int check_options, int *time_is_valid, time_t *new_time);
int check_host_check_viability(struct host *hst, int check_options, int *time_is_valid, time_t *new_time);
/* NOTIFICATION_DEPENDENCY walks notify_deps, anything else exec_deps. */
int check_service_dependencies(struct service *svc, int dependency_type);
int check_host_dependencies(struct host *hst, int dependency_type);
/* 1 fresh, 0 stale (and, with log_this, logged). */
int is_service_result_fresh(struct service *svc, time_t current_time, int log_this);
int is_host_result_fresh(struct host *hst, time_t current_time, int log_this);
/* Handlers of the freshness and orphan events. */
void check_service_result_freshness(void);
void check_host_result_freshness(void);
void check_for_orphaned_services(void);
void check_for_orphaned_hosts(void);

/* ---- plugin output ---- */
/* One plugin's text split at its first line and its first "|": every part a new heap text or
 * NULL when absent. The long output keeps its line feeds. */
typedef struct check_output {
	char *short_output;
	char *long_output;
	char *perf_data;
} check_output;

/* Splits text into trimmed short output and performance data and the untrimmed long output;
 * the two flags are accepted and ignored. 0. */
int parse_check_output(char *buf, char **short_output, char **long_output, char **perf_data, int escape_newlines,
		       int newlines_are_escaped);
/* The same split into a record, without trimming; the record, or NULL for a NULL record. */
check_output *parse_output(const char *buf, check_output *out);

/* ---- result state machines ---- */
/* Event and problem numbers handed out on state changes; shared by hosts and services. */
extern unsigned long next_event_id;
extern unsigned long next_problem_id;

/* Both read the result only; 0 when processed or dropped as a freshness race, -2 for a NULL
 * argument or a refused passive result. */
int handle_async_service_check_result(struct service *svc, check_result *cr);
int handle_async_host_check_result(struct host *hst, check_result *cr);
/* Keeps a host's attempt counter before a check (is_active 1) or a soft passive result. */
int adjust_host_check_attempt(struct host *hst, int is_active);
/* DOWN or UNREACHABLE from the parents' states for a host that is not UP. */
int determine_host_reachability(struct host *hst);
/* State changes, acknowledgements, alert line, notification and event handler of a host
 * whose new state is set; *alert_recorded becomes 1 when an alert line was written. */
int handle_host_state(struct host *hst, int *alert_recorded);

/* ---- the spool directory ---- */
int reap_check_results(void);
int process_check_result_queue(char *dirname);
int process_check_result_file(char *fname);
int delete_check_result_file(char *fname);
char *get_next_string_from_buf(char *buf, int *start_index, int bufsize);

/* ---- statistics ---- */
int init_check_stats(void);
int update_check_stats(int check_type, time_t check_time);
int generate_check_stats(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_CHECKS_H */
