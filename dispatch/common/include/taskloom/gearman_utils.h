/* Job-server client: creating clients and workers over the configured server lists, registering
 * queues, and submitting one encoded payload as a background job with a priority, an optional
 * unique id, one retry and rate-limited reporting of lost jobs.  Also a small administrative
 * status query of a job server.
 *
 * Nothing here locks: each client or worker is used by one thread.  The clock used for the
 * once-a-minute lost-job message can be replaced for tests. */
#ifndef TASKLOOM_COMMON_GEARMAN_UTILS_H
#define TASKLOOM_COMMON_GEARMAN_UTILS_H

#include <time.h>

#include <libgearman/gearman.h>

#include <taskloom/options.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TL_PRIORITY_LOW = 1, TL_PRIORITY_NORMAL = 2, TL_PRIORITY_HIGH = 3 };

#define TL_QUEUE_NAME_MAX 63 /* queue names and unique ids */
#define TL_LOST_JOB_REPORT_INTERVAL 60

/* The clients last created by create_client() and create_client_dup(); the result sender uses
 * them. */
extern gearman_client_st *current_client;
extern gearman_client_st *current_client_dup;

/* Failed submissions since the last success, and when the last lost-job line was written. */
extern int tlm_con_errors;
extern time_t tlm_error_time;

/* The clock of the lost-job messages; time() unless a test replaces it (null restores it). */
typedef time_t (*tl_clock_fn)(void);
void tl_set_clock(tl_clock_fn clock);

/* 0 on success, 1 on failure.  The client or worker lives in storage the caller owns; the list
 * is null-terminated and, except for create_client_dup(), must not be empty. */
int create_client(tlm_server **servers, gearman_client_st *client);
int create_client_dup(tlm_server **servers, gearman_client_st *client);
int create_worker(tlm_server **servers, gearman_worker_st *worker);
int worker_add_function(gearman_worker_st *worker, const char *queue, gearman_worker_fn *function);
void free_client(gearman_client_st *client);
void free_worker(gearman_worker_st *worker);

/* The callback of "dummy", which every worker registers and nobody feeds. */
void *dummy(gearman_job_st *job, void *context, size_t *result_size, gearman_return_t *ret_ptr);

/* Submits text to queue as a background job: 0 when sent (or queued in the client when send_now
 * is 0), 1 when it failed and was counted as lost.  A failed submission is retried `retries`
 * times over a new client on the same servers. */
int add_job_to_queue(gearman_client_st *client, tlm_server **servers, const char *queue,
                     const char *uniq, const char *text, int priority, int retries,
                     int transport_mode, int send_now);

/* Administrative status query (not used by the programs). */
typedef struct tlm_status_queue {
    char *name;
    int total;
    int running;
    int waiting;
    int workers;
} tlm_status_queue;

typedef struct tlm_status_worker {
    int fd;
    char *ip;
    char *id;
    char *function[TLM_LISTSIZE];
    int function_count;
} tlm_status_worker;

typedef struct tlm_status_server {
    tlm_status_queue *function[TLM_LISTSIZE];
    int function_num;
    tlm_status_worker *worker[TLM_LISTSIZE];
    int worker_num;
} tlm_status_server;

/* 0 with the reply in *reply (new text), or 2 with the reason in *error (new text). */
int send2gearmandadmin(const char *command, const char *host, int port, char **reply, char **error);
/* 0; a reply without a complete table leaves the reason in *error. */
int get_gearman_server_data(tlm_status_server *status, char **error, char **version,
                            const char *host, int port);
void free_tlm_status_server(tlm_status_server *status);

#ifdef __cplusplus
}
#endif

#endif
