/*
 * seams.h - program-wide values the program status record reads whose owners are not in
 * the core yet. Weak stand-ins (seams.cc) hold their start values until then.
 */
#ifndef SENTREL_BROKER_SEAMS_H
#define SENTREL_BROKER_SEAMS_H

extern "C" {
extern int zurize_pid;
extern unsigned long modified_host_process_attributes;
extern unsigned long modified_service_process_attributes;
}

#endif /* SENTREL_BROKER_SEAMS_H */
