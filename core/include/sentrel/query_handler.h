/*
 * query_handler.h - the query socket: named handlers answering short requests on a local
 * Unix stream socket, served from the engine's main loop through the I/O broker.
 *
 * A request is an optional mode character ("@" keeps the connection open, "#" or none closes
 * it after the reply), a handler name and, after a blank, the query, ended by a NUL byte.
 * Handlers write their own replies to the socket and must not block.
 */
#ifndef SENTREL_QUERY_HANDLER_H
#define SENTREL_QUERY_HANDLER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Handler results; 100 and up are HTTP-like status codes (qh_strerror). */
#define QH_OK 0
#define QH_CLOSE 1
#define QH_INVALID 2
#define QH_TAKEOVER 3 /* the handler keeps the socket; the query socket lets go of it */

/* Longest handler name. */
#define QH_MAX_NAME_LEN 128

typedef int (*qh_handler)(int sd, char *query, unsigned int len);

struct query_handler {
	const char *name;        /* not copied: must outlive the registration */
	const char *description; /* not copied */
	unsigned int options;    /* stored, not interpreted */
	qh_handler handler;
	struct query_handler *prev_qh, *next_qh;
};

/* Newest first. */
extern struct query_handler *qhandlers;
extern int qh_listen_sock;          /* -1 when none */
extern unsigned int qh_running;     /* client connections being served */
extern unsigned int qh_max_running; /* 0: no limit */

/* (Re)creates the socket at path (mode 0660) and the built-in handlers "core", "command",
 * "echo" and "help"; needs the main loop's I/O broker. 0 or -2. */
int qh_init(const char *path);
/* Deregisters every handler and closes the listening socket; removes the socket file when a
 * path is given. */
void qh_deinit(const char *path);
int qh_register_handler(const char *name, const char *description, unsigned int options, qh_handler handler);
int qh_deregister_handler(const char *name);
/* Sends "code: text\nmessage" and a NUL byte: the message's length, or a negative result. */
int qh_error(int sd, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
const char *qh_strerror(int code);
/* The I/O broker's input handler of the listening socket and of every client. */
int qh_input(int sd, int events, void *ioc);

#ifdef __cplusplus
}
#endif
#endif /* SENTREL_QUERY_HANDLER_H */
