/*
 * broker_private.h - what the loader and the record functions of this room share.
 */
#ifndef SENTREL_BROKER_PRIVATE_H
#define SENTREL_BROKER_PRIVATE_H

#include <time.h>

/* The logging room's announcement hook while the callback lists exist: one log record
 * (NEBTYPE_LOG_DATA, no flags, no attributes) per main-log line, on the core's thread. */
void broker_announce_log_line(const char *text, unsigned long data_type, time_t entry_time);

#endif /* SENTREL_BROKER_PRIVATE_H */
