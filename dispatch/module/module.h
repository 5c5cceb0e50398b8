// The broker module's shared state and the calls between its files: the entry points and check
// hand-off (module.cc), the result thread and its list (results.cc), and the performance-data
// and export queues (export.cc).  Everything here runs on the core's thread unless it says so.
#ifndef TASKLOOM_MODULE_MODULE_H
#define TASKLOOM_MODULE_MODULE_H

#include <pthread.h>

#include <libgearman/gearman.h>

#include <sentrel/checks.h>
#include <sentrel/objectlist.h>

#include <taskloom/options.h>

#define TLM_VERSION "2.1.5"
#define TLM_MAX_RESULT_THREADS 512

#define TLM_EXPORT extern "C" __attribute__((visibility("default")))

extern gearman_client_st client;
extern int send_now;
extern void *gearman_module_handle;

extern pthread_t result_thr[TLM_MAX_RESULT_THREADS];
extern int result_threads_running;
extern objectlist *tlm_result_list;
extern pthread_mutex_t tlm_result_list_mutex;

TLM_EXPORT check_engine taskloom_check_engine;
const char *gearman_worker_source_name(void *source);

// Result thread (results.cc).
void *result_worker(void *count);
int set_worker(gearman_worker_st *worker);
void *get_results(gearman_job_st *job, void *context, size_t *result_size,
                  gearman_return_t *ret_ptr);
// Any thread: prepends one result under the list's mutex.
void tlm_add_result_to_list(check_result *result);
// Frees a result the module made, its texts and its source.
void tlm_free_result(check_result *cr);
int handle_timed_events(int callback_type, void *data);
void stop_result_threads(void);
void drop_waiting_results(void);

// Log lines of other threads, queued for the core's thread (results.cc).
void tlm_remember_core_thread(void);
int tlm_queue_foreign_log_line(const char *text);
void tlm_drain_log_lines(void);

// Performance data and export (export.cc).
int handle_perfdata(int callback_type, void *data);
int handle_export(int callback_type, void *data);
char *nebtype2str(int type);
char *eventtype2str(int type);
char *escapestring(const char *text);
int escaped(int c);
char *escape(int c);

#endif
