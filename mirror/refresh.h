// The refresh loop: the remote site's runtime state copied into the running core, the wait
// between refreshes, remote restarts and runs of failures.
#ifndef UMBRAVEX_REFRESH_H
#define UMBRAVEX_REFRESH_H

#include <stdint.h>
#include <time.h>

extern time_t last_refresh;
extern time_t last_request;
extern int64_t last_request_count;
extern time_t last_program_restart;
extern int full_refresh_required;
extern char *program_version;

// 0 when left for a stop or restart, -2 when the first load or too many refreshes failed.
int run_refresh_loop(void);
int update_all_runtime_data(void);
int update_program_status_data(void);
int64_t get_delta_request_count(void);
// Null names: the changed set (or everything when a full refresh is due).
int update_host_status_data(const char *host_name);
int update_service_status_data(const char *host_name, const char *description);
int update_downtime_data_by_id(unsigned long id);
int update_downtime_data(void);
int update_comment_data_by_id(unsigned long id);
int update_comment_data(void);
int update_external_commands(void);

#endif
