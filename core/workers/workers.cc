/*
 * workers.cc - the engine's side of the worker processes: starting them, their registration
 * on the query socket, choosing one for a command, sending jobs, decoding results and what
 * happens when a worker goes away.
 *
 * A job belongs to its worker's table from the moment it is handed over until its result
 * arrives, its worker dies (then it moves to another worker, or comes back as a failed
 * result when none can take it) or it is destroyed. The counters jobs_running of a worker
 * and of load control count the jobs that reached a worker's socket.
 */
#include <sentrel/workers.h>

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include <libsentrel/dkhash.h>
#include <libsentrel/iobroker.h>
#include <libsentrel/misc.h>
#include <libsentrel/nsock.h>
#include <libsentrel/worker.h>

#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/query_handler.h>
#include <sentrel/sl_alloc.h>

#include "workers_internal.h"

extern "C" {
// General pool: workers that registered without a plugin option. Its idx counts picks for the
// rotation in get_worker and is not reset when a worker leaves.
wproc_list workers = {0, 0, nullptr};
// Maps a plugin name to a wproc_list allocated in register_worker. One worker can be in several of
// these lists, so code that frees workers through them must first remove duplicates.
dkhash_table *specialized_workers = nullptr;
unsigned int wproc_num_workers_online = 0;
// Target size of the general pool. It also caps how many replacements replace_worker starts in one
// window.
unsigned int wproc_num_workers_desired = 0;
unsigned int wproc_num_workers_spawned = 0;
char *sentrel_binary_path = nullptr;
}

namespace {

/* Forked children inherit the pool; only the engine itself kills and waits for workers. */
const pid_t engine_pid = getpid();

const char default_qh_socket_path[] = "/usr/local/var/sentrel.qh";

/* ---- pools ---- */

void pool_add(wproc_list *wpl, wproc_worker *wp) {
	wpl->wps = (wproc_worker **)sl_realloc(wpl->wps, (wpl->len + 1) * sizeof(*wpl->wps));
	// A worker registered for several plugins is added to several pools, and wp_list then points
	// to the last one added.
	wpl->wps[wpl->len++] = wp;
	wp->wp_list = wpl;
}

/* Removes wp keeping the others' order; true when it was there. */
bool pool_remove(wproc_list *wpl, wproc_worker *wp) {
	for (unsigned int i = 0; i < wpl->len; i++) {
		if (wpl->wps[i] != wp)
			continue;
		// Closes the gap: with len 4 and i 1, the two pointers behind the removed one move down.
		// The array keeps its size and idx is left alone, since get_worker reduces it modulo len.
		memmove(&wpl->wps[i], &wpl->wps[i + 1], (wpl->len - i - 1) * sizeof(*wpl->wps));
		wpl->len--;
		return true;
	}
	return false;
}

// The walk callback receives just the list, so the worker to remove is passed through this
// variable, set for the duration of the walk.
wproc_worker *walk_target;
int remove_from_specialized(void *data) {
	wproc_list *wpl = (wproc_list *)data;
	pool_remove(wpl, walk_target);
	if (wpl->len)
		return 0;
	free(wpl->wps);
	free(wpl);
	// The list has just been freed, so its table entry has to go with it, or a later lookup would
	// return freed memory. This also keeps empty pools out of specialized_pool's results.
	return DKHASH_WALK_REMOVE;
}

/* Takes wp out of every pool it is in; empty specialised pools go. */
void remove_worker_from_pools(wproc_worker *wp) {
	pool_remove(&workers, wp);
	if (specialized_workers) {
		walk_target = wp;
		dkhash_walk_data(specialized_workers, remove_from_specialized);
		walk_target = nullptr;
	}
}

// Looks up the command's first word, first as written and then without its directory. For
// "/opt/p/check_x -H a" it tries "/opt/p/check_x", then "check_x". Null means that the general
// pool serves the command.
wproc_list *specialized_pool(const char *cmd) {
	if (!specialized_workers || !dkhash_num_entries(specialized_workers))
		return nullptr;
	const char *space = strchr(cmd, ' ');
	size_t len = space ? (size_t)(space - cmd) : strlen(cmd);
	char *prog = sl_strndup(cmd, len);
	wproc_list *wpl = (wproc_list *)dkhash_get(specialized_workers, prog, nullptr);
	const char *slash = strrchr(prog, '/');
	if (!wpl && slash)
		wpl = (wproc_list *)dkhash_get(specialized_workers, slash + 1, nullptr);
	if (wpl)
		log_debug_info(DEBUGL_IPC, 1, "Found specialized worker(s) for '%s'", prog);
	free(prog);
	return wpl;
}

// Picks workers in rotation: with idx 5 and len 3 it returns entry 2, and the next call entry 0.
// Neither jobs_running nor max_jobs is considered. Once the last specialised worker for a plugin
// is gone, its pool is gone too and the command falls back to the general pool.
wproc_worker *get_worker(const char *cmd) {
	wproc_list *wpl = specialized_pool(cmd);
	if (!wpl)
		wpl = &workers;
	if (!wpl->len)
		return nullptr;
	return wpl->wps[wpl->idx++ % wpl->len];
}

/* ---- jobs ---- */

void uncount(wproc_worker *wp) {
	// The zero tests keep both counters from dropping below zero when there is nothing left to
	// uncount.
	if (wp->jobs_running > 0)
		wp->jobs_running--;
	if (loadctl.jobs_running > 0)
		loadctl.jobs_running--;
}

/* Forgets a job that never reached its worker: no callback, no counters. */
void discard_unsent_job(wproc_job *job) {
	// wp is null when the job could not be entered in a table, and then there is no entry to take
	// out.
	if (job->wp && job->wp->jobs)
		fanout_remove(job->wp->jobs, job->id);
	free(job->command);
	free(job->env);
	free(job);
}

/* The callback with no result (the caller's release), then the job is gone. */
void destroy_job(wproc_job *job) {
	if (job->callback) {
		// The callback is cleared before the call so that it cannot run twice for one job. After a
		// result was delivered it is already null, and this function just uncounts and frees.
		wproc_callback cb = job->callback;
		job->callback = nullptr;
		cb(nullptr, job->data, 0);
	}
	if (job->wp) {
		// take_jobs leaves the worker's table null, so jobs collected by it skip the removal.
		if (job->wp->jobs)
			fanout_remove(job->wp->jobs, job->id);
		uncount(job->wp);
	}
	free(job->command);
	free(job->env);
	free(job);
}

/* Writes what the socket takes now: bytes written (0 when it takes none), or -1. */
long write_some(int sd, const char *buf, unsigned long len) {
	unsigned long done = 0;
	while (done < len) {
		// MSG_DONTWAIT keeps a full socket from blocking the engine, whatever the socket's own
		// mode. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
		ssize_t n = send(sd, buf + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				break;
			// After partial progress the byte count wins over the error, because the caller must
			// know how much of the message is already in the stream. A lasting error shows up
			// again at the next send.
			return done ? (long)done : -1;
		}
		done += (unsigned long)n;
	}
	return (long)done;
}

/* Sends the rest of a message the socket took only in part: true when nothing is pending. */
bool flush_pending(wproc_worker *wp) {
	if (!wp->outbuf_len)
		return true;
	long n = write_some(wp->sd, wp->outbuf, wp->outbuf_len);
	// A send error is treated like a full socket: the rest stays pending. A closed connection is
	// acted on in handle_worker_result, when its read reports it.
	if (n <= 0)
		return false;
	wp->outbuf_len -= (unsigned long)n;
	memmove(wp->outbuf, wp->outbuf + n, wp->outbuf_len);
	if (!wp->outbuf_len) {
		free(wp->outbuf);
		wp->outbuf = nullptr;
	}
	return !wp->outbuf_len;
}

/* Writes the job message to the job's worker. A message the socket takes in part counts as
 * sent, its rest pending; false when none of it could go (the job is left to the caller). */
bool send_job(wproc_job *job) {
	wproc_worker *wp = job->wp;
	char id[32], timeout[32];
	snprintf(id, sizeof(id), "%u", job->id);
	snprintf(timeout, sizeof(timeout), "%u", job->timeout);
	struct kvvec kvv;
	kvvec_init(&kvv, 8);
	kvvec_addkv(&kvv, "job_id", id);
	kvvec_addkv(&kvv, "type", "0");
	kvvec_addkv(&kvv, "command", job->command);
	kvvec_addkv(&kvv, "timeout", timeout);
	// env holds NUL-terminated strings back to back, as capture_macro_environment stores them.
	// "A=1" and "B=2" make env_len 8, and the loop stops at offsets 0 and 4, sending one "env"
	// pair for each.
	for (unsigned long off = 0; off < job->env_len; off += strlen(job->env + off) + 1)
		kvvec_addkv(&kvv, "env", job->env + off);
	struct kvvec_buf *kvvb = worker_build_msg(&kvv);
	kvvec_destroy(&kvv, 0);
	if (!kvvb) {
		sl_log(NSLOG_RUNTIME_ERROR, "wproc: Failed to build job message for '%s': %s\n", job->command,
		       strerror(errno));
		return false;
	}
	// An older message's rest has to leave first. If it does not fit completely, nothing of this
	// job is written and ret 0 reports the worker as choked.
	long ret = flush_pending(wp) ? write_some(wp->sd, kvvb->buf, kvvb->buflen) : 0;
	if (ret <= 0) {
		// errno means something just for -1. A return of 0 comes from a full socket, so EAGAIN is
		// reported for it.
		int err = ret < 0 ? errno : EAGAIN;
		sl_log(NSLOG_RUNTIME_ERROR,
		       "wproc: '%s' seems to be choked. ret = %d; bufsize = %lu: errno = %d (%s)\n", wp->name, (int)ret,
		       kvvb->buflen, err, strerror(err));
		kvvec_buf_destroy(kvvb);
		return false;
	}
	if ((unsigned long)ret < kvvb->buflen) {
		/* The worker reads its stream in order: the rest must go before any other message. */
		wp->outbuf_len = kvvb->buflen - (unsigned long)ret;
		// With buflen 500 and ret 200, the last 300 bytes are copied here. outbuf is free at this
		// point, because flush_pending must have succeeded before any byte of this message was
		// written.
		wp->outbuf = (char *)sl_malloc(wp->outbuf_len);
		memcpy(wp->outbuf, kvvb->buf + ret, wp->outbuf_len);
	}
	kvvec_buf_destroy(kvvb);
	// Counting happens after the bytes went out, which is why discard_unsent_job leaves the
	// counters alone while destroy_job calls uncount.
	wp->jobs_running++;
	wp->jobs_started++;
	loadctl.jobs_running++;
	return true;
}

/* Enters job under a new id of wp. */
bool enter_job(wproc_worker *wp, wproc_job *job) {
	job->wp = wp;
	job->id = (unsigned int)wp->job_index++;
	return fanout_add(wp->jobs, job->id, job) == 0;
}

/* Hands a job back to its caller as a failed result. */
void fail_job(wproc_job *job, const char *source, int error_code, const char *error_msg) {
	wproc_result res;
	memset(&res, 0, sizeof(res));
	res.job_id = job->id;
	res.timeout = job->timeout;
	res.command = job->command;
	res.source = (char *)source;
	res.error_code = error_code;
	res.error_msg = (char *)error_msg;
	res.exited_ok = 0;
	sl_gettimeofday(&res.start);
	// Equal start and stop times give a run time of zero. wait_status stays 0, so the failure
	// shows in error_code and exited_ok, not in the wait status.
	res.stop = res.start;
	wproc_callback cb = job->callback;
	job->callback = nullptr;
	if (cb)
		cb(&res, job->data, 0);
}

/* The macro environment of a job, as the macro engine exports it: exported into our own
 * environment, copied, and removed again, so the engine's environment stays as it was. */
void capture_macro_environment(zurize_macros *mac, wproc_job *job) {
	if (set_all_macro_environment_vars_r(mac, 1) != OK)
		return;
	std::string env;
	const size_t prefix_len = strlen(MACRO_ENV_VAR_PREFIX);
	for (char **e = environ; e && *e; e++)
		if (!strncmp(*e, MACRO_ENV_VAR_PREFIX, prefix_len))
			env.append(*e, strlen(*e) + 1);
	// This must follow the copy, since it removes the variables the loop reads. When nothing
	// matched, env_len stays 0 and the job message carries no env pairs.
	set_all_macro_environment_vars_r(mac, 0);
	if (env.empty())
		return;
	job->env = (char *)sl_malloc(env.size());
	memcpy(job->env, env.data(), env.size());
	job->env_len = env.size();
}

/* ---- results ---- */

void parse_tv(const char *text, struct timeval *tv) {
	char *end;
	tv->tv_sec = 0;
	tv->tv_usec = 0;
	// Empty text, a sign or a word leaves the time at zero.
	if (*text < '0' || *text > '9')
		return;
	tv->tv_sec = strtol(text, &end, 10);
	if (*end == '.' || *end == ',')
		tv->tv_usec = strtol(end + 1, nullptr, 10);
}

// The decoder tests for RK_UNHANDLED alone, to log and skip such keys. Where a value is stored
// depends on the key's index, not on its kind.
enum rkey_kind { RK_INT, RK_IGNORE, RK_TEXT, RK_TV, RK_UNHANDLED, RK_RUSAGE_LONG };

// An entry's position in the table below is its key code, and store_result_value and rusage_field
// switch on those numbers. Inserting or reordering entries without changing both would store
// values in the wrong fields.
struct result_key {
	const char *name;
	rkey_kind kind;
};

/* Indexed by the result key codes. */
const result_key result_keys[] = {
	{"job_id", RK_INT},
	{"type", RK_IGNORE},
	{"command", RK_TEXT},
	{"timeout", RK_INT},
	{"wait_status", RK_INT},
	{"start", RK_TV},
	{"stop", RK_TV},
	{"outstd", RK_TEXT},
	{"outerr", RK_TEXT},
	{"exited_ok", RK_INT},
	{"error_msg", RK_TEXT},
	{"error_code", RK_INT},
	{"runtime", RK_IGNORE},
	{"ru_utime", RK_TV},
	{"ru_stime", RK_TV},
	{"ru_maxrss", RK_UNHANDLED},
	{"ru_ixrss", RK_UNHANDLED},
	{"ru_idrss", RK_UNHANDLED},
	{"ru_isrss", RK_UNHANDLED},
	{"ru_minflt", RK_RUSAGE_LONG},
	{"ru_majflt", RK_RUSAGE_LONG},
	{"ru_nswap", RK_RUSAGE_LONG},
	{"ru_inblock", RK_RUSAGE_LONG},
	{"ru_oublock", RK_RUSAGE_LONG},
	{"ru_msgsnd", RK_RUSAGE_LONG},
	{"ru_msgrcv", RK_RUSAGE_LONG},
	{"ru_nsignals", RK_RUSAGE_LONG},
	{"ru_nvcsw", RK_RUSAGE_LONG},
	{"ru_nivcsw", RK_RUSAGE_LONG},
};
const int result_key_count = (int)(sizeof(result_keys) / sizeof(result_keys[0]));

// Returns the key's index in the table, or -1 for a name that is not in it.
int result_key_code(const char *key) {
	for (int i = 0; i < result_key_count; i++)
		if (!strcmp(result_keys[i].name, key))
			return i;
	return -1;
}

// Codes 19 to 28 are the keys from ru_minflt to ru_nivcsw in table order. Other codes give null,
// which the caller takes as nothing to store.
long *rusage_field(struct rusage *ru, int code) {
	switch (code) {
	case 19: return &ru->ru_minflt;
	case 20: return &ru->ru_majflt;
	case 21: return &ru->ru_nswap;
	case 22: return &ru->ru_inblock;
	case 23: return &ru->ru_oublock;
	case 24: return &ru->ru_msgsnd;
	case 25: return &ru->ru_msgrcv;
	case 26: return &ru->ru_nsignals;
	case 27: return &ru->ru_nvcsw;
	case 28: return &ru->ru_nivcsw;
	}
	return nullptr;
}

// Text fields keep the pointer from the key/value vector without copying, so the result must not
// be used after that vector is destroyed.
void store_result_value(wproc_result *res, int code, char *value) {
	switch (code) {
	case 0: res->job_id = (unsigned int)strtoul(value, nullptr, 10); break;
	case 2: res->command = value; break;
	case 3: res->timeout = (time_t)strtol(value, nullptr, 10); break;
	case 4: res->wait_status = (int)strtol(value, nullptr, 10); break;
	case 5: parse_tv(value, &res->start); break;
	case 6: parse_tv(value, &res->stop); break;
	case 7: res->outstd = value; break;
	case 8: res->outerr = value; break;
	case 9: res->exited_ok = (int)strtol(value, nullptr, 10); break;
	// An error message or an error code marks the job as not having exited normally, even if the
	// worker sent no exited_ok.
	case 10:
		res->error_msg = value;
		res->exited_ok = 0;
		break;
	case 11:
		res->error_code = (int)strtol(value, nullptr, 10);
		res->exited_ok = 0;
		break;
	case 13: parse_tv(value, &res->rusage.ru_utime); break;
	case 14: parse_tv(value, &res->rusage.ru_stime); break;
	// Keys without a field, such as "type" and "runtime", end here, get a null field and are
	// ignored.
	default: {
		long *field = rusage_field(&res->rusage, code);
		if (field)
			*field = strtol(value, nullptr, 10);
	}
	}
}

double tv_seconds(const struct timeval *from, const struct timeval *to) {
	// The microsecond part may be negative and still adds up: from 1.9 s to 3.1 s is 2 - 0.8 = 1.2
	// s.
	return (double)(to->tv_sec - from->tv_sec) + (double)(to->tv_usec - from->tv_usec) / 1000000.0;
}

void log_output_lines(const char *prefix, const char *text) {
	if (!text)
		return;
	int line = 1;
	const char *p = text;
	while (*p) {
		const char *nl = strchr(p, '\n');
		int len = nl ? (int)(nl - p) : (int)strlen(p);
		log_debug_info(DEBUGL_IPC, 1, "%s line %.02d: %.*s\n", prefix, line++, len, p);
		if (!nl)
			break;
		p = nl + 1;
	}
}

/* The failure reason of a result, for the debug log; empty when none. */
void explain_result(wproc_worker *wp, wproc_result *res) {
	char reason[128] = "";
	if (res->error_code == WPROC_ETIME) {
		res->early_timeout = 1;
		snprintf(reason, sizeof(reason), "timed out after %.2fs", tv_seconds(&res->start, &res->stop));
	} else if (WIFSIGNALED(res->wait_status)) {
		snprintf(reason, sizeof(reason), "died by signal %d%s after %.2f seconds", WTERMSIG(res->wait_status),
			 WCOREDUMP(res->wait_status) ? " (core dumped)" : "", tv_seconds(&res->start, &res->stop));
	}
	if (!*reason)
		return;
	log_debug_info(DEBUGL_IPC, 1, "wproc: job %d from worker %s %s", (int)res->job_id, wp->name, reason);
	log_debug_info(DEBUGL_IPC, 1, "wproc:   command: %s\n", res->command ? res->command : "(null)");
	log_debug_info(DEBUGL_IPC, 1, "wproc:   early_timeout=%d; exited_ok=%d; wait_status=%d; error_code=%d;\n",
		       res->early_timeout, res->exited_ok, res->wait_status, res->error_code);
	log_output_lines("wproc:   stderr", res->outerr);
	log_output_lines("wproc:   stdout", res->outstd);
}

void handle_result_message(wproc_worker *wp, char *buf, unsigned long size) {
	// A worker can send a log line in place of a result. It belongs to no job and goes straight to
	// the engine's log.
	if (size >= 6 && !strncmp(buf, "log=", 4)) {
		sl_log(NSLOG_INFO_MESSAGE, "wproc: %s: %s\n", wp->name, buf + 4);
		return;
	}
	wproc_result res;
	struct kvvec kvv;
	if (!wproc_decode_result(wp->name, buf, size, &res, &kvv))
		return;
	// Just this worker's table is searched, so a worker can finish only jobs that were handed to
	// it. A message without a job_id carries the id -1 set by the decoder.
	wproc_job *job = (wproc_job *)fanout_remove(wp->jobs, res.job_id);
	if (!job) {
		sl_log(NSLOG_RUNTIME_WARNING, "wproc: Job with id '%d' doesn't exist on %s.\n", (int)res.job_id,
		       wp->name);
		kvvec_destroy(&kvv, 0);
		return;
	}
	explain_result(wp, &res);
	wproc_callback cb = job->callback;
	job->callback = nullptr;
	if (cb)
		cb(&res, job->data, 0);
	// The result's strings belong to this vector, so it is released after the callback.
	// destroy_job then uncounts and frees the job, whose callback is already cleared.
	kvvec_destroy(&kvv, 0);
	destroy_job(job);
}

/* A result the input cache cannot hold: that one job fails, the message is skipped. */
void drop_oversized_result(wproc_worker *wp) {
	unsigned long avail = iocache_available(wp->ioc);
	// Consuming everything makes room in the cache for the next read. buf still points at the
	// consumed bytes, and the id is taken from them before anything else is read.
	char *buf = iocache_use_size(wp->ioc, avail);
	// The id can be recovered only from the first piece of a message, where "job_id=" leads. While
	// skipping is set, the bytes are a later piece, and its job has already failed.
	if (!wp->skipping && buf && avail > 7 && !strncmp(buf, "job_id=", 7)) {
		unsigned int id = (unsigned int)strtoul(buf + 7, nullptr, 10);
		wproc_job *job = (wproc_job *)fanout_remove(wp->jobs, id);
		if (job) {
			sl_log(NSLOG_RUNTIME_WARNING,
			       "wproc: Result of job %u from %s is larger than %lu bytes; the job fails\n", id,
			       wp->name, iocache_size(wp->ioc));
			fail_job(job, wp->name, EMSGSIZE, "result too large for the core's input cache");
			destroy_job(job);
		}
	}
	// Tells handle_worker_result to throw away input up to and including the next message end.
	wp->skipping = 1;
}

void collect_job(void *data);
// fanout_destroy hands its callback nothing but the job, so the target vector is reached through
// this pointer, set while take_jobs runs.
std::vector<wproc_job *> *collected_jobs;
void collect_job(void *data) { collected_jobs->push_back((wproc_job *)data); }

/* Takes every outstanding job out of wp's table (the table goes with them). */
std::vector<wproc_job *> take_jobs(wproc_worker *wp) {
	std::vector<wproc_job *> jobs;
	if (wp->jobs) {
		collected_jobs = &jobs;
		fanout_destroy(wp->jobs, collect_job);
		collected_jobs = nullptr;
		wp->jobs = nullptr;
	}
	return jobs;
}

/* Reaps a worker process of ours; a pid that is not our child is left alone, since it came
 * from the worker's own registration. */
void reap_worker_process(pid_t pid, bool kill_it) {
	if (pid <= 0)
		return;
	int status;
	pid_t r;
	do {
		// WNOHANG sorts the cases: the pid means it had ended and is now reaped, -1 that it is no
		// child of ours, 0 that it is our child and still running. Only the last goes on to the
		// kill and the blocking wait.
		r = waitpid(pid, &status, WNOHANG);
	} while (r < 0 && errno == EINTR);
	if (r != 0)
		return; /* reaped now, or not our child */
	if (kill_it)
		kill(pid, SIGKILL);
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
}

/* Replacements for general workers of ours that died, at most the desired count a minute,
 * so a worker that cannot live does not make the engine fork without end. */
time_t respawn_window_start = 0;
/* Workers this engine started; a registration's pid alone proves nothing. */
std::set<pid_t> spawned_pids;
unsigned int respawns_in_window = 0;

void spawn_worker(const char *path);

void replace_worker() {
	time_t now = sl_time();
	// Windows start on demand, at the first death 60 seconds or more after the last start. With 4
	// desired workers, a fifth death within the window starts no replacement.
	if (now - respawn_window_start >= 60) {
		respawn_window_start = now;
		respawns_in_window = 0;
	}
	if (respawns_in_window >= wproc_num_workers_desired)
		return;
	// Counted before the launch, so failed launches use up the allowance too.
	respawns_in_window++;
	spawn_worker(qh_socket_path ? qh_socket_path : default_qh_socket_path);
}

// The job table and the socket are not handled here: callers must have emptied or destroyed the
// table first.
void free_worker_record(wproc_worker *wp) {
	iocache_destroy(wp->ioc);
	free(wp->outbuf);
	free(wp->name);
	free(wp);
}

/* The worker's socket closed: its jobs move on, the worker is closed and reaped. */
void worker_gone(wproc_worker *wp) {
	sl_log(NSLOG_INFO_MESSAGE, "wproc: Socket to worker %s broken, removing", wp->name);
	if (wproc_num_workers_online > 0)
		wproc_num_workers_online--;
	iobroker_unregister(zurize_iobs, wp->sd);
	bool general = false;
	// Pool membership has to be read before the removal below, as it decides whether a replacement
	// is due.
	for (unsigned int i = 0; i < workers.len; i++)
		general = general || workers.wps[i] == wp;
	// Done before the jobs are moved, so that get_worker cannot pick the dead worker again, also
	// when a failing job's callback submits new work.
	remove_worker_from_pools(wp);
	if (workers.len == 0)
		sl_log(NSLOG_RUNTIME_ERROR, "wproc: All our workers are dead, we can't do anything!");
	for (wproc_job *job : take_jobs(wp)) {
		// Takes the job off the old worker and off load control; send_job counts it again if
		// another worker accepts it.
		uncount(wp);
		wproc_worker *next = get_worker(job->command);
		if (next && enter_job(next, job) && send_job(job))
			continue;
		// The job may have been entered but not sent. Its entry must go, or next's table would
		// keep a pointer to a freed job.
		if (next)
			fanout_remove(next->jobs, job->id);
		// The job is already uncounted, and with wp null destroy_job does not do it a second time.
		job->wp = nullptr;
		fail_job(job, wp->name, EPIPE, "worker died and no other worker could take the job");
		destroy_job(job);
	}
	close(wp->sd);
	/* The program's collection of ended children may have reaped it already. */
	bool ours = wp->pid > 0 && spawned_pids.erase(wp->pid) > 0;
	reap_worker_process(wp->pid, true);
	// A replacement is due just for a general worker this engine started, and only while the pool,
	// now without wp, is below its target.
	if (ours && general && workers.len < wproc_num_workers_desired)
		replace_worker();
	free_worker_record(wp);
}

/* ---- registration ---- */

int register_worker(int sd, char *options, unsigned int len) {
	sl_log(NSLOG_INFO_MESSAGE, "wproc: Registry request: %s\n", options);
	struct kvvec *kvv = buf2kvvec(options, len, '=', ';', KVVEC_ASSIGN);
	if (!kvv) {
		sl_log(NSLOG_RUNTIME_ERROR, "wproc: Failed to parse registration request\n");
		return 500;
	}
	wproc_worker *wp = (wproc_worker *)sl_calloc(1, sizeof(*wp));
	wp->sd = sd;
	std::vector<const char *> plugins;
	for (int i = 0; i < kvv->kv_pairs; i++) {
		const char *key = kvv->kv[i].key, *value = kvv->kv[i].value;
		if (!strcmp(key, "name")) {
			// If the name is given twice the last one counts, and the earlier copy is freed.
			free(wp->name);
			wp->name = sl_strdup(value);
		} else if (!strcmp(key, "pid")) {
			wp->pid = (pid_t)strtol(value, nullptr, 10);
		} else if (!strcmp(key, "max_jobs")) {
			wp->max_jobs = (int)strtol(value, nullptr, 10);
		} else if (!strcmp(key, "plugin")) {
			plugins.push_back(value);
		}
	}
	if (!wp->name)
		sl_asprintf(&wp->name, "unnamed worker %d", (int)wp->pid);
	if (wp->max_jobs <= 0)
		wp->max_jobs = iobroker_max_usable_fds() / 2 - 50;
	wp->jobs = fanout_create(wp->max_jobs > 0 ? (unsigned long)wp->max_jobs : 1);
	wp->ioc = iocache_create(WPROC_IOCACHE_SIZE);
	if (!wp->jobs || !wp->ioc) {
		if (wp->jobs)
			fanout_destroy(wp->jobs, nullptr);
		free_worker_record(wp);
		kvvec_destroy(kvv, 0);
		return 500;
	}
	// The socket was being served as a query connection; that registration is dropped so that its
	// input goes to handle_worker_result.
	iobroker_unregister(zurize_iobs, sd);
	if (iobroker_register(zurize_iobs, sd, wp, handle_worker_result) < 0) {
		fanout_destroy(wp->jobs, nullptr);
		free_worker_record(wp);
		kvvec_destroy(kvv, 0);
		return 500;
	}
	// Pools are joined after the steps that can fail, so the error paths above have no pool entry
	// to undo.
	if (plugins.empty()) {
		pool_add(&workers, wp);
	} else {
		if (!specialized_workers)
			specialized_workers = dkhash_create(512);
		for (const char *plugin : plugins) {
			wproc_list *wpl = (wproc_list *)dkhash_get(specialized_workers, plugin, nullptr);
			if (!wpl) {
				wpl = (wproc_list *)sl_calloc(1, sizeof(*wpl));
				dkhash_insert(specialized_workers, plugin, nullptr, wpl);
			}
			pool_add(wpl, wp);
		}
	}
	// The plugin names point into this vector, so it must live until the pools are filled.
	kvvec_destroy(kvv, 0);
	wproc_num_workers_online++;
	nsock_printf_nul(sd, "OK");
	return QH_TAKEOVER;
}

int wproc_query_handler(int sd, char *buf, unsigned int len) {
	if (!len || !strcmp(buf, "help")) {
		nsock_printf_nul(sd, "Control worker processes.\nValid commands:\n"
				     "  wpstats              Print general job information\n"
				     "  register <options>   Register a new worker\n"
				     "                       <options> can be name, pid, max_jobs and/or plugin.\n"
				     "                       There can be many plugin args.");
		return 0;
	}
	if (!strcmp(buf, "wpstats")) {
		// Lists the general pool; workers registered for plugins do not appear here.
		for (unsigned int i = 0; i < workers.len; i++) {
			wproc_worker *wp = workers.wps[i];
			nsock_printf(sd, "name=%s;pid=%d;jobs_running=%u;jobs_started=%u\n", wp->name, (int)wp->pid,
				     (unsigned int)wp->jobs_running, (unsigned int)wp->jobs_started);
		}
		return 0;
	}
	// At least one byte must follow the space; a bare "register " is answered with 400.
	if (len > 9 && !strncmp(buf, "register ", 9))
		return register_worker(sd, buf + 9, len - 9);
	return 400;
}

// Launches the process and returns without waiting. The worker becomes usable when it connects to
// the query socket at path and registers, so success here adds nothing to a pool.
void spawn_worker(const char *path) {
	char *argv[] = {sentrel_binary_path, (char *)"--worker", (char *)path, nullptr};
	int pid = sentrel_binary_path ? spawn_helper(argv) : -1;
	if (pid < 0) {
		sl_log(NSLOG_RUNTIME_ERROR, "wproc: Failed to launch core worker: %s\n",
		       sentrel_binary_path ? strerror(errno) : "the program's path is not known");
		return;
	}
	// Remembered so that worker_gone can tell workers started here from ones that came on their
	// own.
	spawned_pids.insert(pid);
	wproc_num_workers_spawned++;
}

int desired_count(int desired) {
	int cpus = online_cpus();
	if (desired < 0)
		desired = cpus - desired;
	if (desired <= 0) {
		// A setting of 0 means one and a half workers per processor, held between 4 and 48: 2
		// processors give 3, raised to 4; 8 give 12; 64 give 96, cut to 48.
		desired = (int)(1.5 * cpus);
		if (desired < 4)
			desired = 4;
		if (desired > 48)
			desired = 48;
	}
	return desired;
}

}  // namespace

/* ---- the room's internal interface ---- */

bool wproc_decode_result(const char *source, char *buf, unsigned long size, wproc_result *res, struct kvvec *kvv) {
	// On true, res points into kvv and the caller must destroy kvv after its last use of res. On
	// false, kvv is already destroyed and res must not be used.
	memset(res, 0, sizeof(*res));
	// Job ids start at 0, so a zeroed id would match a real job when the message carries none.
	res->job_id = (unsigned int)-1;
	res->source = (char *)source;
	kvvec_init(kvv, 32);
	if (worker_buf2kvvec_prealloc(kvv, buf, size, KVVEC_ASSIGN) < 0) {
		sl_log(NSLOG_RUNTIME_ERROR,
		       "wproc: Failed to parse key/value vector from worker response with len %lu. First kv=%s", size,
		       buf);
		kvvec_destroy(kvv, 0);
		return false;
	}
	res->response = kvv;
	for (int i = 0; i < kvv->kv_pairs; i++) {
		char *key = kvv->kv[i].key, *value = kvv->kv[i].value;
		int code = result_key_code(key);
		if (code < 0) {
			sl_log(NSLOG_RUNTIME_WARNING, "wproc: Unrecognized result variable: (i=%d) %s=%s\n", i, key,
			       value);
			continue;
		}
		if (result_keys[code].kind == RK_UNHANDLED) {
			sl_log(NSLOG_RUNTIME_WARNING, "wproc: Recognized but unhandled result variable: %s=%s\n", key,
			       value);
			continue;
		}
		store_result_value(res, code, value);
	}
	return true;
}

extern "C" {

int init_workers(int desired_workers) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "init_workers()\n");
	int desired = desired_count(desired_workers);
	// The general pool is not shrunk: a target below the number already registered is refused.
	if (desired < (int)workers.len)
		return -1;
	wproc_num_workers_desired = (unsigned int)desired;
	if (!specialized_workers)
		specialized_workers = dkhash_create(512);
	// Registered before any worker is started, because workers announce themselves through this
	// handler. If it fails, that is logged and startup goes on.
	if (qh_register_handler("wproc", "Worker process management and info", 0, wproc_query_handler) == 0)
		sl_log(NSLOG_INFO_MESSAGE, "wproc: Successfully registered manager as @wproc with query handler\n");
	else
		sl_log(NSLOG_RUNTIME_ERROR, "wproc: Failed to register manager with query handler\n");
	if (workers_alive() == desired)
		return 0;
	const char *path = qh_socket_path ? qh_socket_path : default_qh_socket_path;
	for (int i = 0; i < desired; i++)
		spawn_worker(path);
	return 0;
}

// 0 means the worker's socket took the job, or part of it, and the callback runs later. -2 means
// it was not accepted: the callback is not called and data stays the caller's to release.
int wproc_run_callback(char *cmd, int timeout, wproc_callback cb, void *data, void *mac) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "wproc_run_callback()\n");
	if (!cmd)
		return -2;
	wproc_worker *wp = get_worker(cmd);
	if (!wp)
		return -2;
	wproc_job *job = (wproc_job *)sl_calloc(1, sizeof(*job));
	job->callback = cb;
	job->data = data;
	job->timeout = timeout > 0 ? (unsigned int)timeout : 0;
	job->command = sl_strdup(cmd);
	if (mac && enable_environment_macros)
		capture_macro_environment((zurize_macros *)mac, job);
	if (!enter_job(wp, job)) {
		// The job is in no table, so the link is cleared and discard_unsent_job looks for no
		// entry. When sending fails below, the link stays, because there the entry must be
		// removed.
		job->wp = nullptr;
		discard_unsent_job(job);
		return -2;
	}
	if (!send_job(job)) {
		discard_unsent_job(job);
		return -2;
	}
	return 0;
}

int handle_worker_result(int sd, int, void *arg) {
	wproc_worker *wp = (wproc_worker *)arg;
	// The broker wakes the engine for input, and that is also used to push out the rest of a job
	// message the socket refused earlier.
	flush_pending(wp);
	// A full cache leaves no room to read, so its contents are dropped first.
	if (iocache_capacity(wp->ioc) == 0) {
		sl_log(NSLOG_RUNTIME_WARNING, "wproc: iocache_capacity() is 0 for worker %s.\n", wp->name);
		drop_oversized_result(wp);
	}
	int got = iocache_read(wp->ioc, sd);
	// Saved at once, since logging and result callbacks can change errno before the last test
	// needs it.
	int read_errno = errno;
	if (got < 0 && read_errno != EAGAIN && read_errno != EWOULDBLOCK && read_errno != EINTR)
		sl_log(NSLOG_RUNTIME_WARNING, "wproc: iocache_read() from %s returned %d: %s\n", wp->name, got,
		       strerror(read_errno));
	char *buf;
	unsigned long size;
	// Complete messages are handled even when the read reported a closed socket, so results sent
	// just before the end still count and their jobs are not moved.
	while ((buf = worker_ioc2msg(wp->ioc, &size, 0)) != nullptr) {
		if (wp->skipping) {
			wp->skipping = 0; /* the tail of the message that was too large */
			continue;
		}
		handle_result_message(wp, buf, size);
	}
	if (wp->skipping) {
		/* keep what may be the start of the delimiter */
		unsigned long avail = iocache_available(wp->ioc);
		// The delimiter may be split between two reads, so all but the last MSG_DELIM_LEN - 1
		// bytes are dropped. Dropping those too could hide the message end and swallow the next
		// result.
		if (avail > MSG_DELIM_LEN - 1)
			iocache_use_size(wp->ioc, avail - (MSG_DELIM_LEN - 1));
	} else if (iocache_capacity(wp->ioc) == 0) {
		drop_oversized_result(wp);
	}
	// 0 means the worker closed its end. This comes last because worker_gone frees wp.
	if (got == 0 || (got < 0 && read_errno != EAGAIN && read_errno != EWOULDBLOCK && read_errno != EINTR))
		worker_gone(wp);
	return 0;
}

void wproc_reap(int jobs, int msecs) {
	struct timeval start, now;
	sl_gettimeofday(&start);
	while (jobs > 0) {
		sl_gettimeofday(&now);
		long elapsed = tv_delta_msec(&start, &now);
		// The remaining time is worked out anew on each pass, so a poll cut short by a signal does
		// not extend the total wait.
		if (elapsed >= msecs)
			break;
		/* On a virtual clock no time passes: one look at what is ready. */
		int timeout = sl_clock_is_virtual() ? 0 : (int)(msecs - elapsed);
		int handled = iobroker_poll(zurize_iobs, timeout);
		if (handled < 0 && errno != EINTR)
			break;
		// What counts down is the number iobroker_poll returns, not finished jobs: one wake-up can
		// bring several results, and other sockets on the same broker count too.
		if (handled > 0)
			jobs -= handled;
		if (sl_clock_is_virtual())
			break;
	}
}

int workers_alive(void) {
	int alive = 0;
	for (unsigned int i = 0; i < workers.len; i++) {
		wproc_worker *wp = workers.wps[i];
		// Signal 0 checks that the process exists without disturbing it. Specialised workers are
		// not counted, since the desired number concerns the general pool.
		if (wp->pid > 0 && kill(wp->pid, 0) == 0 && iobroker_is_registered(zurize_iobs, wp->sd))
			alive++;
	}
	return alive;
}

// Does not take wp out of its pools; the caller must have done that, as free_worker_memory does.
// In the engine nothing happens without WPROC_FORCE.
void wproc_destroy(wproc_worker *wp, int flags) {
	if (!wp)
		return;
	bool in_engine = getpid() == engine_pid;
	if (in_engine && !(flags & WPROC_FORCE))
		return;
	iocache_destroy(wp->ioc);
	wp->ioc = nullptr;
	free(wp->name);
	wp->name = nullptr;
	for (wproc_job *job : take_jobs(wp))
		destroy_job(job);
	// A forked child drops its own copy of the memory but must not close the broker's socket or
	// kill the worker, which still serve the engine.
	if (!in_engine)
		return;
	iobroker_close(zurize_iobs, wp->sd);
	reap_worker_process(wp->pid, true);
	free(wp->outbuf);
	free(wp);
}

namespace {
std::vector<wproc_worker *> *all_seen;
// Collects each worker once, however many pools name it; otherwise wproc_destroy would run twice
// on the same record. The lists are freed along the way and their table entries removed.
int gather_specialized(void *data) {
	wproc_list *wpl = (wproc_list *)data;
	for (unsigned int i = 0; i < wpl->len; i++) {
		bool seen = false;
		for (wproc_worker *w : *all_seen)
			seen = seen || w == wpl->wps[i];
		if (!seen)
			all_seen->push_back(wpl->wps[i]);
	}
	free(wpl->wps);
	free(wpl);
	return DKHASH_WALK_REMOVE;
}
}  // namespace

void free_worker_memory(int flags) {
	std::vector<wproc_worker *> all(workers.wps, workers.wps + workers.len);
	if (specialized_workers) {
		all_seen = &all;
		dkhash_walk_data(specialized_workers, gather_specialized);
		all_seen = nullptr;
		dkhash_destroy(specialized_workers);
		specialized_workers = nullptr;
	}
	free(workers.wps);
	// The pools are emptied before the workers are destroyed. Release callbacks run during that,
	// and one that submits a new job finds no worker and gets -2.
	workers.wps = nullptr;
	workers.len = workers.idx = 0;
	for (wproc_worker *wp : all)
		wproc_destroy(wp, flags);
	// The counters and the respawn window return to their starting state, so a later init_workers
	// begins afresh. Pids from before no longer count as started here.
	wproc_num_workers_online = 0;
	respawn_window_start = 0;
	respawns_in_window = 0;
	spawned_pids.clear();
}

}  // extern "C"
