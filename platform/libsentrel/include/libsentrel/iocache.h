/*
 * Input cache: a fixed-size buffer filled from a descriptor and handed out
 * as whole messages. Texts handed out point into the cache and stay valid
 * until the next iocache_read or iocache_destroy.
 */
#ifndef LIBSENTREL_IOCACHE_H
#define LIBSENTREL_IOCACHE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct iocache iocache;

/* NULL when size is 0 or memory is short. */
iocache *iocache_create(unsigned long size);
void iocache_destroy(iocache *ioc);
/* One read(2) into the free room (EINTR is retried): bytes read; 0 only when
 * the peer closed; -1 with errno otherwise (ENOBUFS: the cache is full,
 * EAGAIN: nothing to read on a non-blocking descriptor). */
int iocache_read(iocache *ioc, int fd);
/* Next message ending at delim (delim_len bytes, may hold NUL bytes): the
 * message without the delimiter, NUL-terminated, its length in *size (may be
 * NULL); the delimiter is consumed. NULL when no whole message is buffered. */
char *iocache_use_delim(iocache *ioc, const char *delim, size_t delim_len, unsigned long *size);
/* Next size buffered bytes (not NUL-terminated), or NULL when fewer are buffered. */
char *iocache_use_size(iocache *ioc, unsigned long size);
/* Bytes buffered and not yet handed out. */
unsigned long iocache_available(const iocache *ioc);
/* Bytes a read could still add. */
unsigned long iocache_capacity(const iocache *ioc);
/* The size given at creation. */
unsigned long iocache_size(const iocache *ioc);

#ifdef __cplusplus
}
#endif
#endif
