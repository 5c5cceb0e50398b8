// signals.cc: the signal flags, their handler and dispositions, the main loop's reaction to a
// caught signal, and the file-size reaction (process.h).
#include <sentrel/process.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>

// A caught signal travels in two steps: sighandler stores its number in sig_id and raises a flag,
// then signal_react logs it outside the handler and clears sig_id. The restart, shutdown and
// rotate flags stay set here, since nothing in these functions lowers them.
int sig_id = 0;
int sigshutdown = FALSE;
int sigrestart = FALSE;
int sigrotate = FALSE;
int sigfilesize = FALSE;
int daemon_mode = FALSE;

// Stores plain ints and nothing else, because logging or allocating is not allowed in a signal
// handler.
void sighandler(int sig) {
	if (sig <= 0)
		return;
	sig_id = sig;
	switch (sig) {
	case SIGHUP: sigrestart = TRUE; break;
	case SIGINT:
	case SIGQUIT:
	case SIGPIPE:
	case SIGTERM: sigshutdown = TRUE; break;
	case SIGUSR1: sigrotate = TRUE; break;
	case SIGXFSZ: sigfilesize = TRUE; break;
	default: break;
	}
}

namespace {

void set_disposition(int sig, void (*handler)(int)) {
	struct sigaction sa;
	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = handler;
	sigemptyset(&sa.sa_mask);
	// SA_RESTART lets many interrupted system calls resume instead of failing with EINTR.
	sa.sa_flags = SA_RESTART;
	sigaction(sig, &sa, NULL);
}

}  // namespace

void setup_sighandler(void) {
	setvbuf(stdin, NULL, _IONBF, 0);
	setvbuf(stdout, NULL, _IONBF, 0);
	setvbuf(stderr, NULL, _IONBF, 0);
	// Ignored, so writing to a closed pipe or socket returns EPIPE.
	set_disposition(SIGPIPE, SIG_IGN);
	const int handled[] = {SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGINT};
	for (int sig : handled)
		set_disposition(sig, sighandler);
	// With the handler a too-large write fails with EFBIG instead of killing the core, and
	// signal_react reports which file is near the limit.
	set_disposition(SIGXFSZ, sighandler);
}

void reset_sighandler(void) {
	// SIGPIPE belongs here too: an ignored signal stays ignored across exec, whereas a handler is
	// dropped.
	const int handled[] = {SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGUSR1, SIGINT};
	for (int sig : handled)
		set_disposition(sig, SIG_DFL);
}

void signal_react(void) {
	if (sig_id <= 0)
		return;
	// Restart is tested first, then file size, then shutdown, so one call reports one of them. A
	// rotate request gets no message.
	if (sigrestart) {
		sl_log(NSLOG_PROCESS_INFO, "Caught '%s', restarting...\n", strsignal(sig_id));
	} else if (sigfilesize) {
		handle_sigxfsz();
		// Handled: a later stop signal is reported as such.
		sigfilesize = FALSE;
	} else if (sigshutdown) {
		sl_log(NSLOG_PROCESS_INFO, "Caught '%s', shutting down...\n", strsignal(sig_id));
	}
	sig_id = 0;
}

void handle_sigxfsz(void) {
	static time_t reported = 0;
	time_t now = sl_time();
	// A report at time 1000 silences calls up to 1299; 1300 checks again.
	if (reported && now - reported < 300)
		return;

	struct rlimit rlim;
	if (getrlimit(RLIMIT_FSIZE, &rlim) != 0) {
		sl_log(NSLOG_RUNTIME_ERROR, "Unable to determine current resource limits: %s\n", strerror(errno));
		reported = now;
		return;
	}

	const char *files[] = {log_file,          debug_file,           host_perfdata_file, service_perfdata_file,
			       object_cache_file, object_precache_file, status_file,        retention_file};
	const char *largest = NULL;
	long long largest_size = 0;
	for (const char *path : files) {
		if (!path)
			continue;
		struct stat st;
		// Stays 0 for a failed stat or a non-regular file, so neither can become the largest.
		long long size = 0;
		if (stat(path, &st) != 0) {
			sl_log(NSLOG_RUNTIME_ERROR, "Unable to determine status of file %s: %s\n", path,
			       strerror(errno));
		} else if (S_ISREG(st.st_mode)) {
			size = (long long)st.st_size;
			// The margin is 1024 bytes: with a soft limit of 1048576, a file of 1047552 bytes
			// passes and one of 1047553 is reported, which ends the search.
			if (rlim.rlim_cur != RLIM_INFINITY &&
			    (unsigned long long)size + 1024 > (unsigned long long)rlim.rlim_cur) {
				sl_log(NSLOG_RUNTIME_ERROR,
				       "Size of file '%s' (%llu) exceeds (or nearly exceeds) size imposed by resource "
				       "limits (%llu). Consider increasing limits with ulimit(1).\n",
				       path, (unsigned long long)size, (unsigned long long)rlim.rlim_cur);
				reported = now;
				return;
			}
		}
		if (size > largest_size) {
			largest_size = size;
			largest = path;
		}
	}
	if (largest && largest_size > 0)
		sl_log(NSLOG_RUNTIME_ERROR,
		       "SIGXFSZ received because a file's size may have exceeded the file size limits of the "
		       "filesystem. The largest file checked, '%s', has a size of %lld bytes",
		       largest, largest_size);
	else
		sl_log(NSLOG_RUNTIME_ERROR, "SIGXFSZ received but unable to determine which file may have caused it.");
}
