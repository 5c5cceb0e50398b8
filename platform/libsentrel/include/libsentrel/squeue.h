/*
 * Scheduling queue: caller data ordered by a (seconds, microseconds) run
 * time, first in first out among equal run times. An entry handle stays
 * valid until the entry is popped or removed. Not thread-safe.
 *
 * squeue_add (whole second) sorts after every entry of the same second added
 * with squeue_add_usec and microsecond 0, whatever the insertion order, and
 * before entries with microsecond 1 or more; that lets usec 0 serve as a
 * "high priority" slot within a second.
 */
#ifndef LIBSENTREL_SQUEUE_H
#define LIBSENTREL_SQUEUE_H

#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct squeue squeue_t;
typedef struct squeue_event squeue_event;

#define SQUEUE_FREE_DATA 1 /* squeue_destroy: free() remaining data */

/* horizon: expected number of entries (a hint). */
squeue_t *squeue_create(unsigned int horizon);
void squeue_destroy(squeue_t *q, int flags);
/* Entry handle, or NULL with errno set. */
squeue_event *squeue_add(squeue_t *q, time_t when, void *data);
/* usec may exceed a second; it carries into the seconds. */
squeue_event *squeue_add_usec(squeue_t *q, time_t when, time_t usec, void *data);
/* Data of the earliest entry (NULL when empty); peek keeps it queued. */
void *squeue_peek(squeue_t *q);
void *squeue_pop(squeue_t *q);
/* Removes a queued entry by its handle: 0, or -1 (errno EINVAL) when the
 * handle is NULL. The handle is freed. */
int squeue_remove(squeue_t *q, squeue_event *evt);
unsigned int squeue_size(const squeue_t *q);
const struct timeval *squeue_event_runtime(const squeue_event *evt);
void *squeue_event_data(const squeue_event *evt);

#ifdef __cplusplus
}
#endif
#endif
