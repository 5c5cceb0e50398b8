/*
 * worker_side.cc - what `sentrel --worker <socket>` does: registers with the engine on its
 * query socket, then runs every job it is sent in a process group of its own and answers
 * with one result message per job, until the engine closes the connection.
 *
 * One poll loop serves the engine's socket, the outputs of every running job and a
 * self-pipe for SIGCHLD, so no job, output or result ever blocks another. A job runs
 * through /bin/sh unless its command is a program path and plain words; past its time-out
 * its group gets SIGTERM and, a second later, SIGKILL. Outputs are kept below what the
 * engine's input cache holds (the rest is read and dropped, so a chatty plugin never
 * stalls).
 */
#include <sentrel/workers.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <list>
#include <string>
#include <vector>

#include <libsentrel/iocache.h>
#include <libsentrel/nsock.h>
#include <libsentrel/worker.h>

#include <sentrel/clock.h>

#include "workers_internal.h"

namespace {

/* Result texts stay below the engine's input cache with room for the other pairs. */
const size_t max_outstd = 768 * 1024;
const size_t max_outerr = 192 * 1024;
const size_t max_command_echo = 4096;
const long kill_grace_usec = 1000000;

struct job {
	unsigned int id = 0;
	unsigned int timeout = 0;
	std::string command;
	std::vector<std::string> env;
	pid_t pid = -1;
	int out_fd = -1, err_fd = -1;
	std::string out, err;
	struct timeval start = {0, 0}, stop = {0, 0};
	long long deadline = 0; /* usec; 0: none */
	int kill_stage = 0;     /* 1: SIGTERM sent, 2: SIGKILL sent */
	bool timed_out = false;
	bool reaped = false;
	int wait_status = 0;
	struct rusage ru = {};
	int error_code = 0;
	std::string error_msg;
};

int sigchld_pipe[2] = {-1, -1};

void on_sigchld(int) {
	int saved = errno;
	ssize_t ignored = write(sigchld_pipe[1], "c", 1);
	(void)ignored;
	errno = saved;
}

long long now_usec() {
	struct timeval tv;
	sl_gettimeofday(&tv);
	return (long long)tv.tv_sec * 1000000 + tv.tv_usec;
}

bool is_shell_free(const char *cmd) {
	if (!*cmd)
		return false;
	for (const char *p = cmd; *p; p++)
		if (strchr("!$^&*()~[]\\|{};<>?'\"`#=\n%", *p))
			return false;
	return true;
}

[[noreturn]] void exec_job(const job &j, int out_w, int err_w) {
	setpgid(0, 0);
	/* A worker killed outright takes the job's first process with it. */
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig : {SIGCHLD, SIGPIPE, SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGALRM})
		signal(sig, SIG_DFL);
	int devnull = open("/dev/null", O_RDONLY);
	if (devnull >= 0 && devnull != 0) {
		dup2(devnull, 0);
		close(devnull);
	}
	dup2(out_w, 1);
	dup2(err_w, 2);
	if (out_w > 2)
		close(out_w);
	if (err_w > 2)
		close(err_w);
	for (const std::string &e : j.env) {
		size_t eq = e.find('=');
		setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
	}
	std::string cmd = j.command;
	std::vector<char *> argv(256, nullptr);
	if (worker_split_simple_command(&cmd[0], argv.data(), (int)argv.size() - 1)) {
		execvp(argv[0], argv.data());
		dprintf(2, "execvp(%s, ...) failed. errno is %d: %s\n", argv[0], errno, strerror(errno));
		_exit(127);
	}
	execl("/bin/sh", "sh", "-c", j.command.c_str(), (char *)nullptr);
	dprintf(2, "execl(/bin/sh, ...) failed. errno is %d: %s\n", errno, strerror(errno));
	_exit(127);
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

/* Appends what fits under cap; NUL bytes cannot travel in a message. */
void keep_output(std::string &dst, const char *buf, size_t n, size_t cap) {
	for (size_t i = 0; i < n && dst.size() < cap; i++)
		if (buf[i] != '\0')
			dst.push_back(buf[i]);
}

/* Reads what is there now: false at end of file or error (the descriptor is closed). */
bool drain(int &fd, std::string &dst, size_t cap) {
	char buf[65536];
	for (;;) {
		ssize_t n = read(fd, buf, sizeof(buf));
		if (n > 0) {
			keep_output(dst, buf, (size_t)n, cap);
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			return true;
		close(fd);
		fd = -1;
		return false;
	}
}

std::string tv_text(const struct timeval &tv) {
	char buf[64];
	snprintf(buf, sizeof(buf), "%ld.%06ld", (long)tv.tv_sec, (long)tv.tv_usec);
	return buf;
}

class worker {
public:
	explicit worker(int sd, int max_jobs) : sd_(sd), max_jobs_(max_jobs) { ioc_ = iocache_create(256 * 1024); }
	~worker() { iocache_destroy(ioc_); }
	int run();

private:
	int sd_;
	int max_jobs_;
	iocache *ioc_;
	std::list<job> running_;
	std::deque<job> waiting_;
	std::string outbuf_;

	bool read_engine();
	void take_message(char *buf, unsigned long size);
	void start(job j);
	void start_waiting();
	void reap_children();
	void check_deadlines();
	void finish(job &j);
	void send_result(const job &j);
	bool flush();
	void kill_all();
	int next_timeout_ms() const;
};

void worker::take_message(char *buf, unsigned long size) {
	worker_job_request req;
	if (!worker_parse_job(buf, size, &req) || !req.has_job_id)
		return; /* nothing to answer to */
	job j;
	j.id = req.job_id;
	j.timeout = req.timeout;
	j.command = req.command ? req.command : "";
	j.env = std::move(req.env);
	if ((int)running_.size() >= max_jobs_)
		waiting_.push_back(std::move(j));
	else
		start(std::move(j));
}

void worker::start(job j) {
	sl_gettimeofday(&j.start);
	int out[2], err[2];
	if (pipe2(out, O_CLOEXEC) < 0) {
		j.error_code = errno;
		j.error_msg = std::string("pipe() failed: ") + strerror(errno);
		j.stop = j.start;
		send_result(j);
		return;
	}
	if (pipe2(err, O_CLOEXEC) < 0) {
		j.error_code = errno;
		j.error_msg = std::string("pipe() failed: ") + strerror(errno);
		close(out[0]);
		close(out[1]);
		j.stop = j.start;
		send_result(j);
		return;
	}
	pid_t pid = fork();
	if (pid == 0) {
		close(out[0]);
		close(err[0]);
		exec_job(j, out[1], err[1]);
	}
	close(out[1]);
	close(err[1]);
	if (pid < 0) {
		j.error_code = errno;
		j.error_msg = std::string("fork() failed: ") + strerror(errno);
		close(out[0]);
		close(err[0]);
		j.stop = j.start;
		send_result(j);
		return;
	}
	setpgid(pid, pid); /* also here, so a kill right after the fork reaches the group */
	j.pid = pid;
	j.out_fd = out[0];
	j.err_fd = err[0];
	set_nonblocking(j.out_fd);
	set_nonblocking(j.err_fd);
	if (j.timeout > 0)
		j.deadline = (long long)j.start.tv_sec * 1000000 + j.start.tv_usec + (long long)j.timeout * 1000000;
	running_.push_back(std::move(j));
}

void worker::start_waiting() {
	while (!waiting_.empty() && (int)running_.size() < max_jobs_) {
		job j = std::move(waiting_.front());
		waiting_.pop_front();
		start(std::move(j));
	}
}

void worker::reap_children() {
	char buf[64];
	while (read(sigchld_pipe[0], buf, sizeof(buf)) > 0) {
	}
	for (;;) {
		int status;
		struct rusage ru;
		pid_t pid = wait4(-1, &status, WNOHANG, &ru);
		if (pid <= 0)
			break;
		for (auto it = running_.begin(); it != running_.end(); ++it) {
			if (it->pid != pid)
				continue;
			it->reaped = true;
			it->wait_status = status;
			it->ru = ru;
			finish(*it);
			running_.erase(it);
			break;
		}
	}
}

void worker::check_deadlines() {
	long long now = now_usec();
	for (job &j : running_) {
		if (!j.deadline || now < j.deadline)
			continue;
		if (j.kill_stage == 0) {
			j.timed_out = true;
			kill(-j.pid, SIGTERM);
			j.kill_stage = 1;
			j.deadline = now + kill_grace_usec;
		} else if (j.kill_stage == 1) {
			kill(-j.pid, SIGKILL);
			j.kill_stage = 2;
			j.deadline = 0;
		}
	}
}

void worker::finish(job &j) {
	sl_gettimeofday(&j.stop);
	if (j.out_fd >= 0 && drain(j.out_fd, j.out, max_outstd))
		close(j.out_fd);
	if (j.err_fd >= 0 && drain(j.err_fd, j.err, max_outerr))
		close(j.err_fd);
	j.out_fd = j.err_fd = -1;
	if (j.timed_out) {
		/* whatever of the group outlived its leader */
		kill(-j.pid, SIGKILL);
		j.error_code = WPROC_ETIME;
		j.error_msg = "timed out";
	}
	send_result(j);
}

void worker::send_result(const job &j) {
	std::vector<std::pair<std::string, std::string>> pairs;
	auto add = [&](const char *k, std::string v) { pairs.emplace_back(k, std::move(v)); };
	add("job_id", std::to_string(j.id));
	add("type", "0");
	add("command", j.command.substr(0, max_command_echo));
	add("timeout", std::to_string(j.timeout));
	add("wait_status", std::to_string(j.wait_status));
	add("start", tv_text(j.start));
	add("stop", tv_text(j.stop));
	char runtime[64];
	snprintf(runtime, sizeof(runtime), "%.6f",
		 (double)(j.stop.tv_sec - j.start.tv_sec) + (double)(j.stop.tv_usec - j.start.tv_usec) / 1e6);
	add("runtime", runtime);
	add("outstd", j.out);
	add("outerr", j.err);
	add("exited_ok", (j.reaped && WIFEXITED(j.wait_status) && !j.timed_out) ? "1" : "0");
	if (j.error_code) {
		add("error_code", std::to_string(j.error_code));
		add("error_msg", j.error_msg);
	}
	add("ru_utime", tv_text(j.ru.ru_utime));
	add("ru_stime", tv_text(j.ru.ru_stime));
	const std::pair<const char *, long> counters[] = {
		{"ru_minflt", j.ru.ru_minflt},   {"ru_majflt", j.ru.ru_majflt},     {"ru_nswap", j.ru.ru_nswap},
		{"ru_inblock", j.ru.ru_inblock}, {"ru_oublock", j.ru.ru_oublock},   {"ru_msgsnd", j.ru.ru_msgsnd},
		{"ru_msgrcv", j.ru.ru_msgrcv},   {"ru_nsignals", j.ru.ru_nsignals}, {"ru_nvcsw", j.ru.ru_nvcsw},
		{"ru_nivcsw", j.ru.ru_nivcsw},
	};
	for (const auto &c : counters)
		add(c.first, std::to_string(c.second));
	struct kvvec kvv;
	kvvec_init(&kvv, (int)pairs.size());
	for (const auto &p : pairs)
		kvvec_addkv_wlen(&kvv, p.first.c_str(), (int)p.first.size(), p.second.c_str(), (int)p.second.size());
	struct kvvec_buf *kvvb = worker_build_msg(&kvv);
	kvvec_destroy(&kvv, 0);
	if (!kvvb)
		return;
	outbuf_.append(kvvb->buf, kvvb->buflen);
	kvvec_buf_destroy(kvvb);
	flush();
}

/* false when the engine is gone */
bool worker::flush() {
	while (!outbuf_.empty()) {
		ssize_t n = send(sd_, outbuf_.data(), outbuf_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n > 0) {
			outbuf_.erase(0, (size_t)n);
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
	}
	return true;
}

/* false when the engine closed the connection */
bool worker::read_engine() {
	if (iocache_capacity(ioc_) == 0) /* no job is that long: drop it */
		iocache_use_size(ioc_, iocache_available(ioc_));
	int got = iocache_read(ioc_, sd_);
	if (got == 0)
		return false;
	if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
		return false;
	char *buf;
	unsigned long size;
	while ((buf = worker_ioc2msg(ioc_, &size, 0)) != nullptr)
		take_message(buf, size);
	return true;
}

void worker::kill_all() {
	for (job &j : running_) {
		kill(-j.pid, SIGKILL);
		while (waitpid(j.pid, nullptr, 0) < 0 && errno == EINTR) {
		}
		if (j.out_fd >= 0)
			close(j.out_fd);
		if (j.err_fd >= 0)
			close(j.err_fd);
	}
	running_.clear();
}

int worker::next_timeout_ms() const {
	long long next = 0;
	for (const job &j : running_)
		if (j.deadline && (!next || j.deadline < next))
			next = j.deadline;
	if (!next)
		return -1;
	long long ms = (next - now_usec() + 999) / 1000;
	return ms < 0 ? 0 : (ms > 60000 ? 60000 : (int)ms);
}

int worker::run() {
	std::vector<struct pollfd> fds;
	std::vector<job *> owners;
	for (;;) {
		fds.clear();
		owners.clear();
		fds.push_back({sd_, (short)(POLLIN | (outbuf_.empty() ? 0 : POLLOUT)), 0});
		owners.push_back(nullptr);
		fds.push_back({sigchld_pipe[0], POLLIN, 0});
		owners.push_back(nullptr);
		for (job &j : running_) {
			if (j.out_fd >= 0) {
				fds.push_back({j.out_fd, POLLIN, 0});
				owners.push_back(&j);
			}
			if (j.err_fd >= 0) {
				fds.push_back({j.err_fd, POLLIN, 0});
				owners.push_back(&j);
			}
		}
		int n = poll(fds.data(), fds.size(), next_timeout_ms());
		if (n < 0 && errno != EINTR)
			break;
		if (n > 0) {
			for (size_t i = 2; i < fds.size(); i++) {
				if (!fds[i].revents)
					continue;
				job *j = owners[i];
				if (fds[i].fd == j->out_fd)
					drain(j->out_fd, j->out, max_outstd);
				else if (fds[i].fd == j->err_fd)
					drain(j->err_fd, j->err, max_outerr);
			}
			if (fds[0].revents & POLLOUT && !flush())
				break;
			if (fds[0].revents & (POLLIN | POLLHUP | POLLERR) && !read_engine())
				break;
		}
		reap_children();
		check_deadlines();
		start_waiting();
	}
	kill_all();
	return 0;
}

/* Registers on the query socket; true once the engine answered "OK". */
bool register_with_engine(int sd, int max_jobs) {
	char request[256];
	int len = snprintf(request, sizeof(request), "@wproc register name=Core Worker %d;pid=%d;max_jobs=%d",
			   (int)getpid(), (int)getpid(), max_jobs);
	if (nsock_write_all(sd, request, (size_t)len + 1) < 0)
		return false;
	std::string reply;
	long long deadline = now_usec() + 30 * 1000000LL;
	while (reply.empty() || reply.back() != '\0') {
		struct pollfd pfd = {sd, POLLIN, 0};
		long long left = (deadline - now_usec()) / 1000;
		if (left <= 0 || poll(&pfd, 1, (int)left) <= 0)
			return false;
		char ch;
		ssize_t n = read(sd, &ch, 1);
		if (n <= 0)
			return false;
		reply.push_back(ch);
	}
	reply.pop_back();
	if (reply != "OK") {
		fprintf(stderr, "sentrel: the core refused the worker: %s\n", reply.c_str());
		return false;
	}
	return true;
}

int jobs_for_descriptor_limit() {
	struct rlimit rl;
	long fds = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? (long)rl.rlim_cur : 1024;
	long jobs = (fds - 32) / 2; /* two pipes per job */
	if (jobs < 1)
		jobs = 1;
	return jobs > 1024 ? 1024 : (int)jobs;
}

}  // namespace

bool worker_split_simple_command(char *cmd, char **argv, int max_args) {
	if (!is_shell_free(cmd))
		return false;
	int argc = 0;
	for (char *p = cmd; *p;) {
		while (*p == ' ' || *p == '\t')
			*p++ = '\0';
		if (!*p)
			break;
		if (argc >= max_args)
			return false;
		argv[argc++] = p;
		while (*p && *p != ' ' && *p != '\t')
			p++;
	}
	argv[argc] = nullptr;
	/* A bare word may be a shell builtin ("exit 2"): only a path runs without the shell. */
	return argc > 0 && strchr(argv[0], '/');
}

bool worker_parse_job(char *buf, unsigned long size, worker_job_request *req) {
	*req = worker_job_request{0, 0, nullptr, false, {}};
	struct kvvec kvv;
	kvvec_init(&kvv, 8);
	if (worker_buf2kvvec_prealloc(&kvv, buf, size, KVVEC_ASSIGN) < 0) {
		kvvec_destroy(&kvv, 0);
		return false;
	}
	for (int i = 0; i < kvv.kv_pairs; i++) {
		const char *key = kvv.kv[i].key, *value = kvv.kv[i].value;
		if (!strcmp(key, "job_id")) {
			req->job_id = (unsigned int)strtoul(value, nullptr, 10);
			req->has_job_id = true;
		} else if (!strcmp(key, "timeout")) {
			req->timeout = (unsigned int)strtoul(value, nullptr, 10);
		} else if (!strcmp(key, "command")) {
			req->command = value;
		} else if (!strcmp(key, "env") && strchr(value, '=') && *value != '=') {
			req->env.emplace_back(value);
		}
	}
	kvvec_destroy(&kvv, 0);
	return true;
}

extern "C" int sentrel_worker_main(const char *socket_path) {
	if (!socket_path || !*socket_path) {
		fprintf(stderr, "sentrel: --worker needs the core's query socket\n");
		return 2;
	}
	/* Descriptors the engine let us inherit are not for the plugins. */
	close_range(3, ~0U, 0);
	int sd = nsock_unix(socket_path, NSOCK_TCP | NSOCK_CONNECT | NSOCK_BLOCK);
	if (sd < 0) {
		fprintf(stderr, "sentrel: cannot connect to the core's query socket '%s': %s: %s\n", socket_path,
			nsock_strerror(sd), strerror(errno));
		return 1;
	}
	signal(SIGPIPE, SIG_IGN);
	/* The terminal's interrupt is for the core, which shares our process group in the
	 * foreground; we end when its connection closes, after it stopped in order. */
	signal(SIGINT, SIG_IGN);
	if (pipe2(sigchld_pipe, O_CLOEXEC | O_NONBLOCK) < 0)
		return 1;
	struct sigaction sa;
	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = on_sigchld;
	sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
	sigaction(SIGCHLD, &sa, nullptr);
	int max_jobs = jobs_for_descriptor_limit();
	if (!register_with_engine(sd, max_jobs)) {
		fprintf(stderr, "sentrel: registration with the core on '%s' failed\n", socket_path);
		return 1;
	}
	set_nonblocking(sd);
	worker w(sd, max_jobs);
	return w.run();
}
