/* runtime_internal.h - what the run-time switches and the command handlers share. */
#ifndef SENTREL_COMMANDS_RUNTIME_INTERNAL_H
#define SENTREL_COMMANDS_RUNTIME_INTERNAL_H

#include <time.h>

struct host;
struct service;

/* The next regular check after a change: last check plus the window (now plus the window when
 * the last check is older than that), never in the past. interval is in interval units. */
time_t commands_next_check_time(time_t last_check, double interval);
/* The retry interval while up or OK in a soft state, else the check interval. */
double commands_host_check_window(const struct host *hst);
double commands_service_check_window(const struct service *svc);

/* The broker record and status update after a run-time change of attr by command cmd_id. */
void commands_announce_change(struct host *hst, int cmd_id, unsigned long attr);
void commands_announce_change(struct service *svc, int cmd_id, unsigned long attr);

/* A passive service result for a service already found: process_passive_service_check after its
 * lookups. */
int commands_passive_service_result(struct service *svc, time_t check_time, int return_code, const char *output);

#endif
