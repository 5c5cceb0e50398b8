/* runtime_internal.h - the check-window rules shared by the switches and the handlers. */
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

#endif
