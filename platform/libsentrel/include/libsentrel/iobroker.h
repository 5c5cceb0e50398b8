/*
 * I/O broker: calls a handler for each registered descriptor with input.
 * Handlers may register, unregister or close any descriptor (their own
 * included) while iobroker_poll runs; a handler is only called while the
 * registration it was given still exists. Not thread-safe.
 */
#ifndef LIBSENTREL_IOBROKER_H
#define LIBSENTREL_IOBROKER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct iobroker_set iobroker_set;

/* events: poll(2) bits (POLLIN, POLLHUP, POLLERR, ...). The result is ignored. */
typedef int (*iobroker_handler)(int fd, int events, void *arg);

#define IOBROKER_SUCCESS    0
#define IOBROKER_ENOSET   (-1) /* no set given */
#define IOBROKER_ELIB     (-2) /* a system call failed; errno holds why */
#define IOBROKER_EALREADY (-3) /* descriptor already registered */
#define IOBROKER_ENOREG   (-4) /* descriptor not registered */
#define IOBROKER_EINVAL   (-5) /* bad descriptor number or NULL handler */
#define IOBROKER_ENOMEM   (-6)

/* iobroker_destroy flags */
#define IOBROKER_CLOSE_SOCKETS 1

iobroker_set *iobroker_create(void);
void iobroker_destroy(iobroker_set *iobs, int flags);
int iobroker_register(iobroker_set *iobs, int fd, void *arg, iobroker_handler handler);
int iobroker_unregister(iobroker_set *iobs, int fd);
/* Unregisters (when registered) and closes fd: 0, or an error code. */
int iobroker_close(iobroker_set *iobs, int fd);
/* 1 when registered, else 0. */
int iobroker_is_registered(iobroker_set *iobs, int fd);
/* Waits up to timeout milliseconds (-1: no limit) and runs the handlers of
 * the ready descriptors. Number of handlers called, or a negative code;
 * an interrupted wait gives IOBROKER_ELIB with errno EINTR. */
int iobroker_poll(iobroker_set *iobs, int timeout);
int iobroker_get_num_fds(iobroker_set *iobs);
/* The descriptor limit of the process (at least 1). */
int iobroker_max_usable_fds(void);
/* Text for a code; IOBROKER_ELIB gives the text of the current errno. */
const char *iobroker_strerror(int error);

#ifdef __cplusplus
}
#endif
#endif
