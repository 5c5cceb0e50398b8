/*
 * seams.h - what this room reads or calls from Parts not in the core yet, under the names
 * their owners give them. seams.cc holds weak stand-ins where no other room has one; the
 * owners' definitions take their place.
 */
#ifndef SENTREL_FILES_SEAMS_H
#define SENTREL_FILES_SEAMS_H

#include <time.h>

struct host;
struct service;

extern "C" {

/* process-wide values (commands room) */
extern int zurize_pid;
extern unsigned long modified_host_process_attributes;
extern unsigned long modified_service_process_attributes;

/* notifications (the events room stands in for the two times) */
extern unsigned long next_notification_id;
time_t get_next_service_notification_time(struct service *svc, time_t offset);
time_t get_next_host_notification_time(struct host *hst, time_t offset);

/* flap detection (the checks room stands in) */
void check_for_service_flapping(struct service *svc, int update, int allow_flapstart_notification);
void check_for_host_flapping(struct host *hst, int update, int actual_check, int allow_flapstart_notification);

} /* extern "C" */

#endif /* SENTREL_FILES_SEAMS_H */
