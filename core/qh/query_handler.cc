/*
 * query_handler.cc - the query socket: the listening Unix socket, the handler registry, the
 * serving of NUL-framed requests from the main loop's I/O broker, and the built-in handlers
 * "core", "command", "echo" and "help".
 *
 * Only root, the core's own user and members of its group may talk to the socket: the file is
 * created with mode 0660 and every connection's peer credentials are checked at accept. Each
 * client connection has one input cache; every complete request in it is served before the
 * next read, and a connection is uncounted whenever it leaves the socket's care (closed by
 * either side or taken over by a handler).
 */
#include <sentrel/query_handler.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <vector>

#include <libsentrel/dkhash.h>
#include <libsentrel/iobroker.h>
#include <libsentrel/iocache.h>
#include <libsentrel/nsock.h>
#include <libsentrel/worker.h>

#include <sentrel/commands.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/workers.h>

#include "evrad_private.h"

struct query_handler *qhandlers = nullptr;
int qh_listen_sock = -1;
unsigned int qh_running = 0;
unsigned int qh_max_running = 0;
dkhash_table *qh_table = nullptr;

namespace {

const unsigned long request_cache_size = 16384;

/* Each client connection by descriptor: its input cache and its socket's inode. A connection
 * closed behind the socket's back (by a handler that shared it) is found here when its
 * number comes back, and the inode tells whether a number still names the same socket. */
struct connection {
	iocache *ioc;
	ino_t ino;
};
std::vector<connection> connections;

iocache *connection_cache(int sd) { return sd >= 0 && (size_t)sd < connections.size() ? connections[sd].ioc : nullptr; }

ino_t inode_of(int sd) {
	struct stat st;
	return fstat(sd, &st) == 0 ? st.st_ino : 0;
}

void drop_replies(int sd);

/* Lets go of a connection: uncounts it and frees its cache; closes it unless a handler took
 * it over. Its event-radio subscriptions end with it, whoever closes it. */
void release_connection(int sd, bool close_it) {
	drop_replies(sd);
	evrad_forget_subscriber(sd);
	iocache *ioc = connection_cache(sd);
	if (ioc) {
		connections[sd] = {nullptr, 0};
		iocache_destroy(ioc);
		if (qh_running > 0)
			qh_running--;
	}
	if (close_it)
		iobroker_close(zurize_iobs, sd);
}

bool peer_may_connect(int sd, struct ucred *cred) {
	socklen_t len = sizeof(*cred);
	if (getsockopt(sd, SOL_SOCKET, SO_PEERCRED, cred, &len) < 0)
		return false;
	if (cred->uid == 0 || cred->uid == geteuid() || cred->gid == getegid())
		return true;
	/* Members of the core's group by a supplementary group are members too. */
	gid_t groups[256];
	len = sizeof(groups);
	if (getsockopt(sd, SOL_SOCKET, SO_PEERGROUPS, groups, &len) < 0)
		return false;
	for (size_t i = 0; i < len / sizeof(gid_t); i++)
		if (groups[i] == getegid())
			return true;
	return false;
}

void accept_connection(int listen_sd) {
	int sd = accept(listen_sd, nullptr, nullptr);
	if (sd < 0)
		return;
	struct ucred cred = {};
	if (!peer_may_connect(sd, &cred)) {
		sl_log(NSLOG_RUNTIME_WARNING,
		       "qh: Refused connection from pid %d (uid %d, gid %d): only root, the core's user or its group "
		       "may use the query socket\n",
		       (int)cred.pid, (int)cred.uid, (int)cred.gid);
		nsock_printf(sd, "403: Forbidden: only root, the core's user or its group may use the query socket");
		close(sd);
		return;
	}
	if (qh_max_running && qh_running >= qh_max_running) {
		nsock_printf(sd, "503: Server full");
		close(sd);
		return;
	}
	iocache *ioc = iocache_create(request_cache_size);
	if (!ioc) {
		sl_log(NSLOG_RUNTIME_ERROR, "qh: Failed to create iocache for inbound request\n");
		nsock_printf(sd, "500: Internal server error");
		close(sd);
		return;
	}
	int result = iobroker_register(zurize_iobs, sd, ioc, qh_input);
	if (result < 0) {
		sl_log(NSLOG_RUNTIME_ERROR, "qh: Failed to register input socket %d with I/O broker: %s\n", sd,
		       iobroker_strerror(result));
		iocache_destroy(ioc);
		close(sd);
		return;
	}
	worker_set_sockopts(sd, 0);
	if ((size_t)sd >= connections.size())
		connections.resize(sd + 1, {nullptr, 0});
	release_connection(sd, false); /* an earlier connection of this number closed elsewhere */
	connections[sd] = {ioc, inode_of(sd)};
	qh_running++;
}

/* The handler last found, checked first: a connection's requests mostly go to one. */
struct query_handler *last_found = nullptr;

struct query_handler *find_handler(const char *name) {
	if (last_found && !strcmp(last_found->name, name))
		return last_found;
	struct query_handler *qh = qh_table ? (struct query_handler *)dkhash_get(qh_table, name, nullptr) : nullptr;
	if (qh)
		last_found = qh;
	return qh;
}

enum class after { keep, close, let_go };

/* One request without its NUL; what becomes of the connection afterwards. */
bool serving_keep_open = false;

/* Replies are written without waiting, so a client that pipelines requests faster than it
 * reads the replies would lose replies once its socket is full. A client that leaves its
 * replies unread for longer than this is disconnected rather than stalling the core. */
const int reply_room_wait_msec = 1000;

bool wait_for_reply_room(int sd) {
	struct pollfd pfd = {sd, POLLOUT, 0};
	int r;
	while ((r = poll(&pfd, 1, reply_room_wait_msec)) < 0 && errno == EINTR)
		;
	return r != 0; /* hung up or failed: the next read ends the connection */
}

/* The replies of the requests served from one read leave together in one write, before the
 * core goes back to polling, before a handler that writes on its own is called and before the
 * connection is let go, so every reply still comes in the order of its request. Only the
 * framework's own replies and those of the "command" handler wait here. */
struct pending_replies {
	int sd = -1;
	std::string bytes;
};
auto &pending = *new pending_replies(); /* never destroyed: the radio may write while the core exits */
const size_t pending_flush_size = 65536;

void drop_replies(int sd) {
	if (pending.sd == sd) {
		pending.bytes.clear();
		pending.sd = -1;
	}
}

/* A connection whose client left its replies unread for too long; it is closed. */
int stalled_sd = -1;

/* A client that hung up loses its replies, as a direct write would; its requests are still
 * served. One that does not read them is marked stalled. */
void flush_replies() {
	size_t off = 0;
	while (off < pending.bytes.size()) {
		ssize_t n = send(pending.sd, pending.bytes.data() + off, pending.bytes.size() - off,
				 MSG_DONTWAIT | MSG_NOSIGNAL);
		if (n >= 0) {
			off += (size_t)n;
		} else if (errno == EAGAIN || errno == EWOULDBLOCK) {
			if (!wait_for_reply_room(pending.sd)) {
				stalled_sd = pending.sd;
				break;
			}
		} else if (errno != EINTR) {
			break;
		}
	}
	pending.bytes.clear();
	pending.sd = -1;
}

bool stalled(int sd) {
	if (stalled_sd != sd)
		return false;
	stalled_sd = -1;
	sl_log(NSLOG_RUNTIME_WARNING, "qh: Closing connection %d: the client does not read its replies\n", sd);
	return true;
}

void queue_reply(int sd, const char *bytes, size_t len) {
	if (pending.sd != sd && !pending.bytes.empty())
		flush_replies();
	pending.sd = sd;
	pending.bytes.append(bytes, len);
	if (pending.bytes.size() >= pending_flush_size)
		flush_replies();
}

/* "%d: %s" and its NUL. */
void queue_status_reply(int sd, int code, const char *text) {
	char line[96];
	char *end = std::to_chars(line, line + 16, code).ptr;
	*end++ = ':';
	*end++ = ' ';
	size_t len = strlen(text) + 1;
	if (len <= (size_t)(line + sizeof(line) - end)) {
		memcpy(end, text, len);
		queue_reply(sd, line, (size_t)(end - line) + len);
		return;
	}
	queue_reply(sd, line, (size_t)(end - line));
	queue_reply(sd, text, len);
}

int qh_command(int sd, char *buf, unsigned int len);

/* A handler that writes its replies itself, not through the queue. */
bool writes_directly(const query_handler *qh) { return qh->handler != qh_command; }

after serve_request(int sd, char *buf, unsigned long len, int *direct_calls) {
	bool keep_open = false;
	if (len > 0 && (*buf == '@' || *buf == '#')) {
		keep_open = *buf == '@';
		buf++;
		len--;
	}
	char *query = buf + len; /* empty */
	char *space = (char *)memchr(buf, ' ', len);
	if (space) {
		*space = '\0';
		query = space + 1;
	}
	unsigned int query_len = (unsigned int)(buf + len - query);
	while (query_len > 0 && (query[query_len - 1] == '\n' || query[query_len - 1] == '\0'))
		query[--query_len] = '\0';

	struct query_handler *qh = find_handler(buf);
	if (!qh) {
		std::string reply = std::string("404: ") + buf + ": No such handler";
		queue_reply(sd, reply.data(), reply.size());
		return after::close;
	}
	if (writes_directly(qh)) {
		flush_replies();
		/* Room for a few dozen replies is plenty: look again only now and then. */
		if ((*direct_calls)++ % 32 == 0 && !wait_for_reply_room(sd))
			stalled_sd = sd;
		if (stalled(sd))
			return after::close;
	}
	serving_keep_open = keep_open;
	int result = qh->handler(sd, query, query_len);
	serving_keep_open = false;
	if (result > 99)
		queue_status_reply(sd, result, qh_strerror(result));
	if (result > 299 || !keep_open || result == QH_CLOSE || result == -1)
		return after::close;
	if (result == QH_TAKEOVER || result == 101)
		return after::let_go;
	return after::keep;
}

void serve_client(int sd, iocache *ioc) {
	int got = iocache_read(ioc, sd);
	int read_errno = errno;
	if (got == 0 || (got < 0 && read_errno == EPIPE)) {
		release_connection(sd, true);
		return;
	}
	char *request;
	unsigned long len = 0;
	int direct_calls = 0;
	while ((request = iocache_use_delim(ioc, "", 1, &len)) != nullptr) {
		after next = serve_request(sd, request, len, &direct_calls);
		if (next == after::keep && stalled(sd))
			next = after::close;
		if (next != after::keep) {
			flush_replies(); /* the last replies, whatever becomes of the client */
			stalled_sd = -1;
			release_connection(sd, next == after::close);
			return;
		}
	}
	flush_replies();
	if (stalled(sd)) {
		release_connection(sd, true);
		return;
	}
	if (got < 0 && read_errno == ENOBUFS) {
		/* A full cache without one whole request would be polled for ever. */
		nsock_printf(sd, "413: %s", qh_strerror(413));
		release_connection(sd, true);
	} else if (got < 0 && read_errno != EAGAIN && read_errno != EWOULDBLOCK && read_errno != EINTR) {
		/* A reset connection stays readable; what it had buffered has been served. */
		release_connection(sd, true);
	}
}

int send_help(int sd, const char *text) {
	nsock_printf_nul(sd, "%s", text);
	return 0;
}

bool wants_help(const char *buf, unsigned int len) { return len == 0 || !strcmp(buf, "help"); }

int qh_core(int sd, char *buf, unsigned int len) {
	if (wants_help(buf, len))
		return send_help(sd, "Query handler for manipulating zurize core.\nAvailable commands:\n"
				     "  loadctl           Print information about current load control settings\n"
				     "  loadctl <options> Configure zurize load control.\n"
				     "                    The options are the same parameters and format as\n"
				     "                    returned above.\n"
				     "  squeuestats       scheduling queue statistics\n");
	char *space = strchr(buf, ' ');
	char *args = nullptr;
	if (space) {
		*space = '\0';
		args = space + 1;
	}
	if (!strcmp(buf, "loadctl")) {
		if (!args) {
			nsock_printf_nul(
				sd,
				"jobs_max=%u;jobs_min=%u;jobs_running=%u;jobs_limit=%u;load=%.2f;backoff_limit=%.2f;"
				"backoff_change=%u;rampup_limit=%.2f;rampup_change=%u;nproc_limit=%u;nofile_limit=%u;"
				"options=%u;changes=%u;",
				loadctl.jobs_max, loadctl.jobs_min, loadctl.jobs_running, loadctl.jobs_limit,
				loadctl.load[0], loadctl.backoff_limit, loadctl.backoff_change, loadctl.rampup_limit,
				loadctl.rampup_change, loadctl.nproc_limit, loadctl.nofile_limit, loadctl.options,
				loadctl.changes);
			return 0;
		}
		return set_loadctl_options(args, (unsigned int)strlen(args)) == 0 ? 200 : 400;
	}
	if (!strcmp(buf, "squeuestats") && !args)
		return dump_event_stats(sd);
	return 404;
}

int qh_command(int sd, char *buf, unsigned int len) {
	if (wants_help(buf, len)) {
		static const char help[] =
			"Query handler for sentrel commands.\nAvailable commands:\n  run <command>     "
			"Run a command\n";
		queue_reply(sd, help, sizeof(help)); /* with its NUL */
		return 0;
	}
	char *space = strchr(buf, ' ');
	if (!space)
		return 404;
	*space = '\0';
	if (strcmp(buf, "run") != 0)
		return 404;
	int result = process_external_command1(space + 1);
	if (result == CMD_ERROR_OK)
		return 200;
	queue_status_reply(sd, 400, cmd_error_strerror(result));
	return 0;
}

int qh_echo(int sd, char *buf, unsigned int len) {
	if (wants_help(buf, len))
		return send_help(sd, "Query handler that simply echoes back what you send it.");
	return nsock_write_all(sd, buf, len);
}

int qh_help(int sd, char *buf, unsigned int len) {
	if (wants_help(buf, len))
		return send_help(
			sd, "  help <name>   show help for handler <name>\n  help list     list registered handlers\n");
	if (!strcmp(buf, "list")) {
		for (struct query_handler *qh = qhandlers; qh; qh = qh->next_qh)
			nsock_printf(sd, "%-10s %s\n", qh->name,
				     qh->description ? qh->description : "(No description available)");
		nsock_write_all(sd, "", 1);
		return 0;
	}
	struct query_handler *qh = find_handler(buf);
	if (!qh) {
		nsock_printf_nul(sd, "No handler named '%s' is registered\n", buf);
		return 0;
	}
	char help[] = "help";
	if (qh->handler(sd, help, 4) > 200)
		nsock_printf_nul(sd, "The handler %s doesn't have any help yet.", buf);
	return 0;
}

void register_builtin(const char *name, const char *description, qh_handler handler) {
	if (find_handler(name))
		return; /* kept from an earlier qh_init */
	qh_register_handler(name, description, 0, handler);
}

}  // namespace

bool qh_request_keeps_connection() { return serving_keep_open; }

void qh_flush_replies_to(int sd) {
	if (pending.sd == sd)
		flush_replies();
}

extern "C" {

int qh_input(int sd, int events, void *ioc) {
	(void)events;
	if (sd == qh_listen_sock) {
		accept_connection(sd);
		return 0;
	}
	serve_client(sd, (iocache *)ioc);
	return 0;
}

const char *qh_strerror(int code) {
	if (code < 0)
		return "Low-level system error";
	switch (code) {
	case 100: return "Continue";
	case 101: return "Switching protocols";
	case 400: return "Bad request";
	case 401: return "Unathorized";
	case 403: return "Forbidden (disabled by config)";
	case 404: return "Not found";
	case 405: return "Method not allowed";
	case 406: return "Not acceptable";
	case 407: return "Proxy authentication required";
	case 408: return "Request timed out";
	case 409: return "Conflict";
	case 410: return "Gone";
	case 411: return "Length required";
	case 412: return "Precondition failed";
	case 413: return "Request too large";
	case 414: return "Request-URI too long";
	case 500: return "Internal server error";
	case 501: return "Not implemented";
	case 502: return "Bad gateway";
	case 503: return "Service unavailable";
	case 504: return "Gateway timeout";
	case 505: return "Version not supported";
	}
	if (code < 300)
		return "OK";
	if (code < 400)
		return "Redirected (possibly deprecated address)";
	return "Unknown error";
}

int qh_error(int sd, int code, const char *fmt, ...) {
	char *msg = nullptr;
	va_list ap;
	va_start(ap, fmt);
	int len = vasprintf(&msg, fmt, ap);
	va_end(ap);
	if (len < 0)
		return len;
	nsock_printf_nul(sd, "%d: %s\n%s", code, qh_strerror(code), msg);
	free(msg);
	return len;
}

int qh_register_handler(const char *name, const char *description, unsigned int options, qh_handler handler) {
	if (!name)
		return -1;
	if (!handler) {
		sl_log(NSLOG_RUNTIME_ERROR, "qh: Failed to register handler '%s': No handler function specified\n",
		       name);
		return -1;
	}
	if (strlen(name) > QH_MAX_NAME_LEN) {
		sl_log(NSLOG_RUNTIME_ERROR, "qh: Failed to register handler '%s': Name too long\n", name);
		return -ENAMETOOLONG;
	}
	if (find_handler(name)) {
		sl_log(NSLOG_RUNTIME_WARNING, "qh: Handler '%s' registered more than once\n", name);
		return -1;
	}
	struct query_handler *qh = (struct query_handler *)sl_calloc(1, sizeof(*qh));
	qh->name = name;
	qh->description = description;
	qh->options = options;
	qh->handler = handler;
	int result = dkhash_insert(qh_table, name, nullptr, qh);
	if (result < 0) {
		sl_log(NSLOG_RUNTIME_ERROR,
		       "qh: Failed to insert query handler '%s' (%p) into hash table %p (%d): %s\n", name, (void *)qh,
		       (void *)qh_table, result, strerror(errno));
		free(qh);
		return result;
	}
	qh->next_qh = qhandlers;
	if (qhandlers)
		qhandlers->prev_qh = qh;
	qhandlers = qh;
	return 0;
}

int qh_deregister_handler(const char *name) {
	struct query_handler *qh = find_handler(name);
	if (!qh)
		return 0;
	if (qh == last_found)
		last_found = nullptr;
	dkhash_remove(qh_table, name, nullptr);
	if (qh->prev_qh)
		qh->prev_qh->next_qh = qh->next_qh;
	else
		qhandlers = qh->next_qh;
	if (qh->next_qh)
		qh->next_qh->prev_qh = qh->prev_qh;
	free(qh);
	return 0;
}

int qh_init(const char *path) {
	if (qh_listen_sock >= 0) {
		iobroker_close(zurize_iobs, qh_listen_sock);
		qh_listen_sock = -1;
	}
	if (!path) {
		sl_log(NSLOG_RUNTIME_ERROR, "qh: query_socket is NULL. What voodoo is this?\n");
		return -2;
	}
	mode_t old_mask = umask(0117);
	int sd = nsock_unix(path, NSOCK_TCP | NSOCK_UNLINK);
	int saved = errno;
	umask(old_mask);
	if (sd < 0) {
		sl_log(NSLOG_RUNTIME_ERROR, "qh: Failed to init socket '%s'. %s: %s\n", path, nsock_strerror(sd),
		       strerror(saved));
		return -2;
	}
	/* The mask makes the mode; a folder's default access list must not widen it. */
	chmod(path, 0660);
	fcntl(sd, F_SETFD, FD_CLOEXEC);
	if (!qh_table) {
		qh_table = dkhash_create(1024);
		if (!qh_table) {
			sl_log(NSLOG_RUNTIME_ERROR, "qh: Failed to create hash table\n");
			close(sd);
			return -2;
		}
	}
	int result = iobroker_register(zurize_iobs, sd, nullptr, qh_input);
	if (result < 0) {
		saved = errno;
		dkhash_destroy(qh_table);
		qh_table = nullptr;
		close(sd);
		sl_log(NSLOG_RUNTIME_ERROR, "qh: Failed to register socket with io broker: %s; errno=%d: %s\n",
		       iobroker_strerror(result), saved, strerror(saved));
		return -2;
	}
	qh_listen_sock = sd;
	sl_log(NSLOG_INFO_MESSAGE, "qh: Socket '%s' successfully initialized\n", path);
	if (!find_handler("core") && qh_register_handler("core", "Sentrel Core control and info", 0, qh_core) == 0)
		sl_log(NSLOG_INFO_MESSAGE, "qh: core query handler registered\n");
	register_builtin("command", "Sentrel external commands interface", qh_command);
	register_builtin("echo", "The Echo Service - What You Put Is What You Get", qh_echo);
	register_builtin("help", "Help for the query handler", qh_help);
	return 0;
}

void qh_deinit(const char *path) {
	while (qhandlers)
		qh_deregister_handler(qhandlers->name);
	if (qh_table)
		dkhash_destroy(qh_table);
	qh_table = nullptr;
	/* Nothing may be served from a table that is gone: close the socket and its clients. */
	for (size_t sd = 0; sd < connections.size(); sd++) {
		if (!connections[sd].ioc)
			continue;
		/* A number closed elsewhere may name another part's descriptor by now. */
		bool ours = inode_of((int)sd) == connections[sd].ino;
		release_connection((int)sd, ours);
	}
	connections.clear();
	if (qh_listen_sock >= 0) {
		iobroker_close(zurize_iobs, qh_listen_sock);
		qh_listen_sock = -1;
	}
	if (path)
		unlink(path);
}

}  // extern "C"
