/*
 * command_pipe.cc - the external command file: a named pipe read by a small process forked
 * from the core, which forwards the bytes over a socket pair. The core's loop splits them into
 * lines and processes each, so a stuck writer or reader never blocks the core; when the reader
 * dies the core starts another, waiting longer each time one dies young.
 */
#include <sentrel/commands.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include <libsentrel/iobroker.h>
#include <libsentrel/iocache.h>
#include <sentrel/clock.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/process.h>

int zurize_pid = 0;
int command_file_fd = -1;
int command_file_created = FALSE;

namespace {

// The core's record of its one reader. A pid of 0 means there is none, and an sd of -1 means no
// socket. The cache holds bytes that do not yet make a full line.
struct command_file_worker {
	const char *type;
	const char *source_name;
	pid_t pid;
	int sd;
	iocache *ioc;
};

command_file_worker command_worker = {"command file", "command file worker", 0, -1, nullptr};

constexpr unsigned long kCoreCacheSize = 524288;
constexpr size_t kReadCacheSize = 65536;
constexpr int kPollMsec = 500;

/* A reader that dies within this many seconds of opening the pipe (its start plus the wait it
 * was given) died young: the next one waits before it opens the pipe, twice as long each time,
 * up to the limit. */
constexpr time_t kYoungDeathSeconds = 5;
constexpr int kMaxRespawnDelay = 60;
time_t worker_started = 0;
// respawn_delay is the wait the next reader will get, worker_delay the one the current reader was
// given. They are kept apart because the age at death is judged against the latter.
int respawn_delay = 0, worker_delay = 0;

// Signal 0 only tests whether the process exists. Just ESRCH counts as gone, so a failure for lack
// of permission does not end the reader.
bool core_is_gone(void) { return kill((pid_t)zurize_pid, 0) < 0 && errno == ESRCH; }

int open_pipe(const char *path) {
	// Replaces the inherited mask, so that a common one such as 022 doesn't take group write away
	// from the 0660 pipe made below.
	umask(S_IWOTH);
	struct stat st;
	// lstat looks at a link itself, not its target, so a link leads to mkfifo, which fails because
	// the name exists, and the function ends with an error.
	if (lstat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) {
		if (mkfifo(path, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) != 0) {
			const int err = errno;
			logit(NSLOG_RUNTIME_ERROR, TRUE,
			      "Error: Could not create external command file '%s' as named pipe: (%d) -> %s.  If this "
			      "file already exists and you are sure that another copy of Sentrel is not running, you "
			      "should delete this file.\n",
			      path, err, strerror(err));
			return ERROR;
		}
	}
	/* Read and write: the reader never sees end-of-file when the last writer goes. No link is
	 * followed, and only a pipe of our own is read: anyone else's would feed us commands. */
	int fd = open(path, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0) {
		const int err = errno;
		logit(NSLOG_RUNTIME_ERROR, TRUE,
		      "Error: Could not open external command file for reading via open(): (%d) -> %s\n", err,
		      strerror(err));
		return ERROR;
	}
	// Checks the open descriptor, not the path, since the name may have come to mean something
	// else after lstat.
	if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
		logit(NSLOG_RUNTIME_ERROR, TRUE,
		      "Error: Refusing to read external commands from '%s': it is not a named pipe owned by this "
		      "user\n",
		      path);
		close(fd);
		return ERROR;
	}
	command_file_fd = fd;
	command_file_created = TRUE;
	return OK;
}

// A write to the socket may take only part of the buffer, so it repeats until nothing is left.
// Stopping early would cut a command in two.
bool write_all(int sd, const char *buf, size_t len) {
	while (len > 0) {
		ssize_t n = write(sd, buf, len);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		buf += n;
		len -= (size_t)n;
	}
	return true;
}

/* Waits delay seconds, ending early when the core goes. */
void wait_before_opening(int delay) {
	// Sleeps in steps of half a second, so a delay of 1 takes two polls and the core's end is
	// noticed between them.
	for (int waited = 0; waited < delay * 1000; waited += kPollMsec) {
		if (core_is_gone())
			_exit(0);
		poll(nullptr, 0, kPollMsec);
	}
}

// The whole life of the child process: it leaves only through _exit, so the core's exit handlers
// and buffered output are not run a second time here.
[[noreturn]] void run_reader(int sd, int delay) {
	setpgid(0, 0);
	const std::string path = command_file ? command_file : "";
	free_memory(get_global_macros());
	wait_before_opening(delay);
	if (path.empty() || open_pipe(path.c_str()) != OK)
		_exit(1);
	char *buf = (char *)malloc(kReadCacheSize);
	if (!buf)
		_exit(1);
	for (;;) {
		if (core_is_gone())
			_exit(0);
		struct pollfd pfd = {command_file_fd, POLLIN, 0};
		// The timeout bounds how long an idle reader takes to notice that the core has gone.
		int ready = poll(&pfd, 1, kPollMsec);
		if (ready < 0) {
			if (errno == EINTR)
				continue;
			_exit(1);
		}
		if (ready == 0)
			continue;
		ssize_t n = read(command_file_fd, buf, kReadCacheSize);
		if (n < 0) {
			if (errno == EINTR || errno == EAGAIN)
				continue;
			_exit(1);
		}
		if (n > 0 && !write_all(sd, buf, (size_t)n))
			_exit(1);
	}
}

// Undoes a launch that failed: it closes the ends still open, with -1 for one already closed, and
// marks the reader as absent so that a later launch starts afresh.
void forget_worker(int parent_end, int child_end) {
	if (parent_end >= 0)
		close(parent_end);
	if (child_end >= 0)
		close(child_end);
	command_worker.sd = -1;
	command_worker.pid = 0;
}

}  // namespace

extern "C" {

int command_file_worker_pid(void) { return (int)command_worker.pid; }

int open_command_file(void) {
	if (!check_external_commands || command_file_created)
		return OK;
	if (!command_file)
		return ERROR;
	return open_pipe(command_file);
}

int close_command_file(void) {
	if (!command_file_created)
		return OK;
	close(command_file_fd);
	command_file_fd = -1;
	command_file_created = FALSE;
	return OK;
}

int launch_command_file_worker(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "launch_command_file_worker()\n");
	// Has to be set before the fork, because the child uses its inherited copy to tell whether the
	// core still lives.
	if (!zurize_pid)
		zurize_pid = (int)getpid();
	// A living reader is kept. Only its socket is registered again, which is needed after
	// disconnect_command_file_worker.
	if (command_worker.pid && kill(command_worker.pid, 0) == 0) {
		if (command_worker.sd >= 0 && !iobroker_is_registered(zurize_iobs, command_worker.sd))
			iobroker_register(zurize_iobs, command_worker.sd, nullptr, command_input_handler);
		return OK;
	}
	int sv[2];
	if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) < 0) {
		logit(NSLOG_RUNTIME_ERROR, TRUE, "Failed to create socketpair for command file worker: %m\n");
		return ERROR;
	}
	const int delay = respawn_delay;
	command_worker.pid = fork();
	if (command_worker.pid < 0) {
		logit(NSLOG_RUNTIME_ERROR, TRUE, "Failed to fork() command file worker: %m\n");
		forget_worker(sv[0], sv[1]);
		return ERROR;
	}
	if (command_worker.pid == 0) {
		close(sv[0]);
		run_reader(sv[1], delay);
	}
	// The core must not hold the child's end: otherwise the reader's death would never show as
	// end-of-file, and command_input_handler would not start another.
	close(sv[1]);
	command_worker.ioc = iocache_create(kCoreCacheSize);
	if (!command_worker.ioc) {
		logit(NSLOG_RUNTIME_ERROR, TRUE, "Failed to create I/O cache for command file worker: %m\n");
		kill(command_worker.pid, SIGKILL);
		forget_worker(sv[0], -1);
		return ERROR;
	}
	command_worker.sd = sv[0];
	// Keeps the socket out of programs that the core executes later.
	fcntl(sv[0], F_SETFD, FD_CLOEXEC);
	int ret = iobroker_register(zurize_iobs, command_worker.sd, nullptr, command_input_handler);
	if (ret < 0) {
		const int err = errno;
		logit(NSLOG_RUNTIME_ERROR, TRUE,
		      "Failed to register command file worker socket %d with io broker %p: %s; errno=%d: %s\n",
		      command_worker.sd, (void *)zurize_iobs, iobroker_strerror(ret), err, strerror(err));
		iocache_destroy(command_worker.ioc);
		command_worker.ioc = nullptr;
		kill(command_worker.pid, SIGKILL);
		forget_worker(sv[0], -1);
		return ERROR;
	}
	worker_started = sl_time();
	worker_delay = delay;
	logit(NSLOG_INFO_MESSAGE, TRUE, "Successfully launched command file worker with pid %d\n", command_worker.pid);
	return OK;
}

int shutdown_command_file_worker(void) {
	if (!command_worker.pid)
		return OK;
	iocache_destroy(command_worker.ioc);
	command_worker.ioc = nullptr;
	if (command_worker.sd >= 0) {
		// A registered socket is closed through the broker, so that no entry for a closed
		// descriptor stays behind there.
		if (zurize_iobs && iobroker_is_registered(zurize_iobs, command_worker.sd))
			iobroker_close(zurize_iobs, command_worker.sd);
		else
			close(command_worker.sd);
	}
	command_worker.sd = -1;
	kill(command_worker.pid, SIGKILL);
	command_worker.pid = 0;
	return OK;
}

// Only stops listening: the reader and the socket stay as they are, and a later launch can
// register the socket again.
int disconnect_command_file_worker(void) {
	if (command_worker.sd >= 0 && zurize_iobs)
		iobroker_unregister(zurize_iobs, command_worker.sd);
	return OK;
}

int command_input_handler(int sd, int, void *) {
	int ret = iocache_read(command_worker.ioc, sd);
	log_debug_info(DEBUGL_COMMANDS, 2, "Read %d bytes from command worker\n", ret);
	if (ret == 0) {
		logit(NSLOG_RUNTIME_WARNING, TRUE, "Command file worker seems to have died. Respawning\n");
		// A reader given a wait of 4 seconds died young if it lasted less than 4 + 5 = 9, and the
		// next one waits 8. Repeated early deaths give 1, 2, 4, 8, 16, 32 and then 60 seconds.
		if (sl_time() - worker_started < worker_delay + kYoungDeathSeconds)
			respawn_delay = respawn_delay ? std::min(respawn_delay * 2, kMaxRespawnDelay) : 1;
		else
			respawn_delay = 0;
		// Has to come before the launch: it clears the pid, so a dead reader not yet reaped, which
		// still answers signal 0, is not taken for a living one. An unfinished line goes with the
		// old cache.
		shutdown_command_file_worker();
		launch_command_file_worker();
		return 0;
	}
	unsigned long size = 0;
	char *line;
	// One read may bring several lines or end inside one. The loop takes the complete ones, and
	// the rest waits in the cache for the next read.
	while ((line = iocache_use_delim(command_worker.ioc, "\n", 1, &size))) {
		if (*line == '[')
			log_debug_info(DEBUGL_COMMANDS, 1, "Read raw external command '%s'\n", line);
		int result = process_external_command1(line);
		// A bad command is logged and the loop goes on, so it does not hold up the lines behind
		// it.
		if (result != CMD_ERROR_OK)
			logit(NSLOG_EXTERNAL_COMMAND | NSLOG_RUNTIME_WARNING, TRUE, "External command error: %s\n",
			      cmd_error_strerror(result));
	}
	return 0;
}

}  // extern "C"
