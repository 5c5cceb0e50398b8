// my_system.cc: the synchronous command runner with a time-out (process.h). The child runs
// the command through the shell and copies its output into a pipe; the parent reads that pipe
// while the child runs, so output of any size arrives whole.
#include <sentrel/process.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/sl_alloc.h>

#include <sentrel/broker.h>
#include <sentrel/commands.h>
#include <sentrel/nebstructs.h>

namespace {

double monotonic_seconds() {
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

bool write_all(int fd, const char *buf, size_t len) {
	while (len > 0) {
		ssize_t n = write(fd, buf, len);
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

[[noreturn]] void run_child(zurize_macros *mac, const char *cmd, int timeout, int pipefd[2]) {
	setpgid(0, 0);
	set_all_macro_environment_vars_r(mac, TRUE);
	close_command_file();
	reset_sighandler();
	close(pipefd[0]);
	// The child writes with blocking calls; the parent reads as the output comes.
	fcntl(pipefd[1], F_SETFL, fcntl(pipefd[1], F_GETFL) & ~O_NONBLOCK);
	fcntl(pipefd[1], F_SETFD, FD_CLOEXEC);

	struct sigaction sa;
	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = my_system_sighandler;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGALRM, &sa, NULL);
	if (timeout > 0)
		alarm((unsigned)timeout);

	int result = STATE_CRITICAL;
	FILE *fp = popen(cmd, "r");
	if (!fp) {
		const char msg[] = "(Error: Could not execute command)\n";
		write_all(pipefd[1], msg, sizeof(msg) - 1);
	} else {
		char line[1024];
		while (fgets(line, sizeof(line), fp))
			write_all(pipefd[1], line, strlen(line));
		int status = pclose(fp);
		if (status != -1 && WIFEXITED(status))
			result = WEXITSTATUS(status);
	}
	close(pipefd[1]);
	alarm(0);
	set_all_macro_environment_vars_r(mac, FALSE);
	if (free_child_process_memory == 1)
		free_memory(mac);
	_exit(result);
}

// Reads the pipe until every writer has closed it, appending to out.
void drain_pipe(int fd, dbuf *out) {
	char piece[1024];
	for (;;) {
		ssize_t n = read(fd, piece, sizeof(piece) - 1);
		if (n > 0) {
			piece[n] = '\0';
			// A NUL in the output ends the text there, as a C string would.
			dbuf_strcat(out, piece);
			continue;
		}
		if (n == 0)
			return;
		if (errno == EINTR)
			continue;
		if (errno == EAGAIN || errno == EWOULDBLOCK) {
			struct pollfd pfd = {fd, POLLIN, 0};
			if (poll(&pfd, 1, -1) < 0 && errno != EINTR)
				return;
			continue;
		}
		return;
	}
}

pid_t wait_for(pid_t pid, int *status) {
	pid_t r;
	do {
		r = waitpid(pid, status, 0);
	} while (r < 0 && errno == EINTR);
	return r;
}

// The whole process group of a timed-out command: TERM, then KILL if it is still there after
// a second.
void end_process_group(pid_t pgid) {
	if (kill(-pgid, SIGTERM) != 0)
		return;
	double until = monotonic_seconds() + 1.0;
	while (monotonic_seconds() < until) {
		if (kill(-pgid, 0) != 0)
			return;
		struct timespec nap = {0, 10 * 1000 * 1000};
		nanosleep(&nap, NULL);
	}
	kill(-pgid, SIGKILL);
}

}  // namespace

void my_system_sighandler(int) { _exit(STATE_CRITICAL); }

int my_system_r(zurize_macros *mac, const char *cmd, int timeout, int *early_timeout, double *exectime, char **output,
		int max_output_length) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "my_system_r()\n");
	if (output)
		*output = NULL;
	if (early_timeout)
		*early_timeout = FALSE;
	if (exectime)
		*exectime = 0.0;
	if (!cmd)
		return OK;

	log_debug_info(DEBUGL_COMMANDS, 1, "Running command '%s'...\n", cmd);
	int pipefd[2];
	if (pipe(pipefd) < 0) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: pipe() in my_system_r() failed: '%s'\n", strerror(errno));
		return STATE_UNKNOWN;
	}
	fcntl(pipefd[0], F_SETFL, fcntl(pipefd[0], F_GETFL) | O_NONBLOCK);
	fcntl(pipefd[1], F_SETFL, fcntl(pipefd[1], F_GETFL) | O_NONBLOCK);
	fcntl(pipefd[0], F_SETFD, FD_CLOEXEC);

	struct timeval start_time, end_time = {0, 0};
	sl_gettimeofday(&start_time);
	double started = monotonic_seconds();
	broker_system_command(NEBTYPE_SYSTEM_COMMAND_START, NEBFLAG_NONE, NEBATTR_NONE, start_time, end_time, 0.0,
			      timeout, FALSE, 0, (char *)cmd, NULL, NULL);

	pid_t pid = fork();
	if (pid < 0) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: fork() in my_system_r() failed for command \"%s\": %s\n", cmd,
		       strerror(errno));
		close(pipefd[0]);
		close(pipefd[1]);
		return STATE_UNKNOWN;
	}
	if (pid == 0)
		run_child(mac, cmd, timeout, pipefd);

	close(pipefd[1]);
	dbuf out;
	dbuf_init(&out, 1024);
	// Read while the child runs: a child writing more than the pipe holds would otherwise wait
	// for a reader forever (and be taken for a time-out).
	drain_pipe(pipefd[0], &out);
	int status = 0;
	int result;
	if (wait_for(pid, &status) < 0)
		result = STATE_UNKNOWN;
	else if (WIFEXITED(status))
		result = WEXITSTATUS(status);
	else
		result = STATE_UNKNOWN;

	sl_gettimeofday(&end_time);
	double elapsed = monotonic_seconds() - started;
	if (elapsed < 0)
		elapsed = 0;
	elapsed = (double)(long long)(elapsed * 1000.0) / 1000.0;
	if (exectime)
		*exectime = elapsed;

	if (result == 126 || result == 127)
		sl_log(NSLOG_RUNTIME_WARNING,
		       "Warning: Attempting to execute the command \"%s\" resulted in a return code of %d.  Make sure "
		       "the script or binary you are trying to execute actually exists...\n",
		       cmd, result);
	if (result > STATE_UNKNOWN)
		result = STATE_UNKNOWN;

	int timed_out = timeout > 0 && result == STATE_CRITICAL && elapsed >= (double)timeout;
	if (timed_out) {
		if (early_timeout)
			*early_timeout = TRUE;
		end_process_group(pid);
		dbuf_free(&out);
	} else if (max_output_length > 0 && out.buf && out.used_size > (unsigned long)max_output_length) {
		out.buf[max_output_length] = '\0';
		out.used_size = (unsigned long)max_output_length;
	}
	if (output && out.buf)
		*output = sl_strdup(out.buf);

	log_debug_info(DEBUGL_COMMANDS, 1, "Execution time=%.3f sec, early timeout=%d, result=%d, output=%s\n", elapsed,
		       timed_out, result, out.buf ? out.buf : "(null)");
	broker_system_command(NEBTYPE_SYSTEM_COMMAND_END, NEBFLAG_NONE, NEBATTR_NONE, start_time, end_time, elapsed,
			      timeout, timed_out, result, (char *)cmd, out.buf, NULL);
	dbuf_free(&out);
	close(pipefd[0]);
	return result;
}

int my_system(const char *cmd, int timeout, int *early_timeout, double *exectime, char **output,
	      int max_output_length) {
	return my_system_r(get_global_macros(), cmd, timeout, early_timeout, exectime, output, max_output_length);
}
