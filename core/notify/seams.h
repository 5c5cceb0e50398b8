/*
 * seams.h - calls of this room into Parts whose headers are not on main yet, under the names
 * their owners give them. No weak definitions here: other rooms already stand in for them.
 */
#ifndef SENTREL_NOTIFY_SEAMS_H
#define SENTREL_NOTIFY_SEAMS_H

struct host;
struct service;

extern "C" {
/* status data (files room) */
int update_program_status(int aggregated_dump);
int update_service_status(struct service *svc, int aggregated_dump);
int update_host_status(struct host *hst, int aggregated_dump);
/* process attribute masks (runtime changes); the broker room holds their weak values */
extern unsigned long modified_host_process_attributes;
extern unsigned long modified_service_process_attributes;
}

#endif /* SENTREL_NOTIFY_SEAMS_H */
