/*
 * Small helpers: time differences, processor count, formatting ring.
 */
#ifndef LIBSENTREL_MISC_H
#define LIBSENTREL_MISC_H

#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* stop - start in seconds (negative when stop is earlier). */
float tv_delta_f(const struct timeval *start, const struct timeval *stop);
/* stop - start in whole milliseconds (negative when stop is earlier). */
long tv_delta_msec(const struct timeval *start, const struct timeval *stop);
/* Processors online, at least 1. */
int online_cpus(void);

#define MKSTR_BUFS 8
/* Formats into the next of MKSTR_BUFS per-thread buffers, so the last
 * MKSTR_BUFS results of a thread stay valid together. Never free the
 * result. The buffers grow as needed; NULL only when memory is short. */
char *mkstr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif
#endif
