/*
 * workers.h - the engine's worker processes: the pool that runs every command the engine
 * starts (checks, event handlers, notifications, performance-data commands), the optional
 * load control that throttles check starts, and the worker side that `sentrel --worker`
 * runs.
 *
 * Workers are separate processes that register on the query socket ("@wproc register ...")
 * and then speak framed key/value messages (libsentrel/worker.h) over that connection: one
 * job message per command, one result message per job. Everything here runs on the engine's
 * thread; worker sockets are served by the main loop's I/O broker. C-compatible.
 */
#ifndef SENTREL_WORKERS_H
#define SENTREL_WORKERS_H

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>

#include <libsentrel/fanout.h>
#include <libsentrel/iocache.h>
#include <libsentrel/kvvec.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Input cache of one worker connection; a worker keeps every result message below it. */
#define WPROC_IOCACHE_SIZE 1048576UL

/* wproc_destroy flags */
#define WPROC_FORCE 1

/* error_code of a job that ran past its time-out */
#define WPROC_ETIME 62

struct wproc_list;

/* One decoded result; the texts point into the worker's input cache and live only during
 * the job's callback. */
typedef struct wproc_result {
	unsigned int job_id;
	time_t timeout;
	struct timeval start;
	struct timeval stop;
	struct timeval runtime;
	char *command;
	char *outstd;
	char *outerr;
	char *error_msg;
	char *source; /* the worker's name */
	int wait_status;
	int error_code;
	int exited_ok;
	int early_timeout;
	struct kvvec *response;
	struct rusage rusage;
} wproc_result;

/* Completion of a job: called once with the result, or with NULL when the job is dropped
 * unanswered (so the caller releases data); never when wproc_run_callback gave -2. */
typedef void (*wproc_callback)(struct wproc_result *wpres, void *data, int flags);

typedef struct wproc_worker {
	char *name;
	int sd;
	pid_t pid;
	int max_jobs;
	int jobs_running;
	int jobs_started;
	int job_index; /* id of the next job */
	iocache *ioc;
	fanout_table *jobs; /* outstanding jobs by id */
	struct wproc_list *wp_list;
	/* The unsent rest of a job message the socket took only in part; sent before anything
	 * else goes to this worker. */
	char *outbuf;
	unsigned long outbuf_len;
	int skipping; /* discarding a result message larger than the input cache */
} wproc_worker;

typedef struct wproc_list {
	unsigned int len;
	unsigned int idx; /* round-robin position */
	struct wproc_worker **wps;
} wproc_list;

typedef struct wproc_job {
	unsigned int id;
	unsigned int timeout;
	char *command;
	wproc_callback callback;
	void *data;
	struct wproc_worker *wp;
	/* With enable_environment_macros: the macro environment of the command, "NAME=value"
	 * texts each ended by a NUL byte (env_len bytes in all); sent along as "env" pairs. */
	char *env;
	unsigned long env_len;
} wproc_job;

/* Load control: all zero at start, so it is off until configured. */
struct load_control {
	time_t last_check;
	time_t last_change;
	time_t check_interval;
	double load[3];
	float backoff_limit;
	float rampup_limit;
	unsigned int backoff_change;
	unsigned int rampup_change;
	unsigned int changes;
	unsigned int jobs_max;
	unsigned int jobs_limit;
	unsigned int jobs_min;
	unsigned int jobs_running;
	unsigned int nproc_limit;
	unsigned int nofile_limit;
	unsigned int options; /* LOADCTL_ENABLED */
};
#define LOADCTL_ENABLED 1

extern struct load_control loadctl;
extern wproc_list workers;                       /* the general pool */
extern struct dkhash_table *specialized_workers; /* plugin name -> wproc_list */
extern unsigned int wproc_num_workers_online;
extern unsigned int wproc_num_workers_desired;
extern unsigned int wproc_num_workers_spawned;
/* The program started as a worker ("--worker <socket>"); set by the engine's host program. */
extern char *sentrel_binary_path;

/* Registers the "wproc" query handler and starts the desired number of workers (below 0:
 * processors minus it; 0: 1.5 per processor, 4..48). 0, or -1 when fewer are desired than
 * the general pool holds. */
int init_workers(int desired_workers);
/* Hands a command to a worker: 0, or -2 when no worker or job could be had (the callback
 * is then not called and the caller keeps data). With enable_environment_macros the macro
 * set's environment (a zurize_macros, may be NULL) goes with the job to the command. */
int wproc_run_callback(char *cmd, int timeout, wproc_callback cb, void *data, void *mac);
/* The I/O broker's input handler of a worker socket. */
int handle_worker_result(int sd, int events, void *arg);
/* 1 when load control lets a check start. */
int wproc_can_spawn(struct load_control *lc);
/* Serves worker input until jobs inputs were handled or msecs passed. */
void wproc_reap(int jobs, int msecs);
/* "key=value;..." pairs of load control: 0, or 400 for a bad key or an enabling without
 * any job limit. */
int set_loadctl_options(char *opts, unsigned int len);
/* General workers whose process lives and whose socket is still registered. */
int workers_alive(void);
void wproc_destroy(wproc_worker *wp, int flags);
void free_worker_memory(int flags);

/* The worker side: connects to the query socket at path, registers, runs jobs until the
 * engine closes the connection. The process's exit status. */
int sentrel_worker_main(const char *socket_path);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_WORKERS_H */
