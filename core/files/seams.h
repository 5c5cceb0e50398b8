/*
 * seams.h - what this room reads or calls from Parts not in the core yet, under the names
 * their owners give them. seams.cc holds weak stand-ins where no other room has one; the
 * owners' definitions take their place.
 */
#ifndef SENTREL_FILES_SEAMS_H
#define SENTREL_FILES_SEAMS_H

extern "C" {

/* process-wide values (commands room) */
extern int zurize_pid;
extern unsigned long modified_host_process_attributes;
extern unsigned long modified_service_process_attributes;

/* result processing and notifications */
extern unsigned long next_event_id;
extern unsigned long next_problem_id;
extern unsigned long next_notification_id;

} /* extern "C" */

#endif /* SENTREL_FILES_SEAMS_H */
