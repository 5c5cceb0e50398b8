/*
 * seams.h - the process attribute masks of the runtime changes, whose owner is not built
 * yet; the broker room holds their weak start values.
 */
#ifndef SENTREL_NOTIFY_SEAMS_H
#define SENTREL_NOTIFY_SEAMS_H

extern "C" {
extern unsigned long modified_host_process_attributes;
extern unsigned long modified_service_process_attributes;
}

#endif /* SENTREL_NOTIFY_SEAMS_H */
