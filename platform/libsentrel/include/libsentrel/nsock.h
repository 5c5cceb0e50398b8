/*
 * Unix-domain sockets and whole writes.
 */
#ifndef LIBSENTREL_NSOCK_H
#define LIBSENTREL_NSOCK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* nsock_unix flags */
#define NSOCK_TCP     (1 << 0) /* stream socket */
#define NSOCK_UDP     (1 << 1) /* datagram socket */
#define NSOCK_UNLINK  (1 << 2) /* listening: remove an existing file at the path first */
#define NSOCK_CONNECT (1 << 4) /* connect to path instead of listening on it */
#define NSOCK_BLOCK   (1 << 5) /* keep the descriptor blocking */

/* nsock_unix errors (errno holds the system reason) */
#define NSOCK_EBIND    (-1)
#define NSOCK_ELISTEN  (-2)
#define NSOCK_ESOCKET  (-3)
#define NSOCK_EUNLINK  (-4)
#define NSOCK_ECONNECT (-5)
#define NSOCK_EFCNTL   (-6)
#define NSOCK_EINVAL   (-22)

/* A listening (or, with NSOCK_CONNECT, connected) close-on-exec socket at
 * path; non-blocking unless NSOCK_BLOCK. Descriptor, or a negative code. */
int nsock_unix(const char *path, unsigned int flags);
const char *nsock_strerror(int code);
/* Writes all len bytes, retrying short writes and EINTR: 0, or -1 with errno
 * (EAGAIN on a full non-blocking socket; some bytes may have gone). */
int nsock_write_all(int fd, const void *buf, size_t len);
/* Formats and writes the whole text: bytes written, or -1 with errno. */
int nsock_printf(int sd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* As nsock_printf, followed by one NUL byte (counted in the result). */
int nsock_printf_nul(int sd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
#endif
