/*
 * The engine side of worker processes: starting a helper, socket options,
 * and the message framing between the engine and its workers. A message is
 * a key/value text with "=" and NUL as separators (no trailing NUL),
 * followed by MSG_DELIM. Keys are never empty and texts carry no NUL byte,
 * so the delimiter cannot occur inside a message. What a worker process
 * does with a job is not here.
 */
#ifndef LIBSENTREL_WORKER_H
#define LIBSENTREL_WORKER_H

#include "iocache.h"
#include "kvvec.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MSG_DELIM "\1\0\0"
#define MSG_DELIM_LEN 3
#define KV_SEP '='
#define PAIR_SEP '\0'

/* Forks and executes argv[0] (searched in PATH) with argv: the child's pid,
 * or -1 with errno when the fork or the exec failed (an exec failure is
 * reported here, not as a child exit status). */
int spawn_helper(char **argv);
/* Non-blocking, close-on-exec, send and receive buffers of bufsize bytes
 * (0: 256 KiB): 0, or -1 with errno. */
int worker_set_sockopts(int sd, int bufsize);
/* Next whole message in the cache, NUL-terminated, its length in *size;
 * NULL when none is complete. flags: reserved, pass 0. */
char *worker_ioc2msg(iocache *ioc, unsigned long *size, int flags);
/* Parses a message into an initialised vector (KVVEC_ASSIGN/COPY/APPEND
 * flags as for buf2kvvec_prealloc): number of pairs, or -1. */
int worker_buf2kvvec_prealloc(struct kvvec *kvv, char *buf, unsigned long len, int flags);
/* Frames the vector and writes the whole message in one nsock_write_all:
 * bytes written, or -1 with errno (EAGAIN stays visible; EINVAL for a pair
 * the framing cannot carry: an empty key, "=" in a key, NUL in either). */
int worker_send_kvvec(int sd, struct kvvec *kvv);
/* The framed text of a vector (for callers that write it themselves):
 * free with kvvec_buf_destroy. NULL with errno EINVAL (as above) or ENOMEM. */
struct kvvec_buf *worker_build_msg(struct kvvec *kvv);

#ifdef __cplusplus
}
#endif
#endif
