// umbravex's command line, folders, daemon mode, outer loop and stop.
#include "umbravex.h"

#include <errno.h>
#include <getopt.h>
#include <libgen.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <libsentrel/iobroker.h>
#include <libsentrel/nspath.h>
#include <sentrel/clock.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/process.h>
#include <sentrel/shared.h>

#include "config_writer.h"
#include "refresh.h"

char *input_source = nullptr;
char *output_folder = nullptr;
char *livestatus_module = nullptr;
double refresh_interval = 3000000.0;
int daemonmode = 0;
int verbose = 0;
char *self_name = nullptr;
int livestatus_mode = -1;
time_t mirror_started = 0;
char *output_socket_path = nullptr;
char *tmp_folder = nullptr;
void (*mirror_wait_hook)(double seconds) = nullptr;

namespace {

constexpr unsigned long kLogType = NSLOG_PROCESS_INFO | NSLOG_RUNTIME_ERROR;

char *locked_file = nullptr;

// True for a file of any type; stat follows links, so a dangling link counts as absent.
bool exists(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

// A path that would pass the limit is refused here, with the path named.
char *path_or_refuse(const char *folder, const char *name) {
	// usage does not return, so callers get a path that passed the limit and own it.
	char *path = mirror_path(folder, name);
	if (!path)
		usage("ERROR: the path '%s/%s' is longer than %d characters\n\n", folder, name, UMBRAVEX_MAX_PATH);
	return path;
}

}  // namespace

// The limit counts the folder, the slash and the name: "/tmp/umbravex" with "live" is 13 + 1 + 4 =
// 18 characters. A path of 249 passes, one of 250 gives null. The caller frees the result.
char *mirror_path(const char *folder, const char *name) {
	std::string path = std::string(folder) + "/" + name;
	if (path.size() > UMBRAVEX_MAX_PATH)
		return nullptr;
	return strdup(path.c_str());
}

// Callers rely on this not returning: they use the checked value right after the call without
// another test. A null fmt prints the help alone, and the exit code is 2 in that case too.
void usage(const char *fmt, ...) {
	char *module = get_default_livestatus_module();
	printf("Umbravex is a livestatus cache proxy.\n"
	       "It shadows a remote sentrel core by fetching its current state by livestatus\n"
	       "and provides a local (readonly) livestatus socket and therefore removes\n"
	       "network latency for slow connections.\n"
	       "Logfiles are not cached and supported, use Qelvos Logfile\n"
	       "Cache for example. Commands must be send to the original site.\n"
	       "Umbravex may accept commands, but will not process them.\n"
	       "\n");
	printf("Usage: %s -i <input source> -o <output folder>[options]\n", self_name ? self_name : "umbravex");
	printf("\n"
	       "Options:\n"
	       "\n"
	       "  -h, --help                        Display help and exit.\n"
	       "  -V, --version                     Display version and exit.\n"
	       "  -v, --verbose                     Be more verbose.\n"
	       "  -d, --daemon                      Start in daemon mode.\n"
	       "\n"
	       "  -i, --input <connectionstring>    Livestatus input source. (local unix socket, tcp socket\n"
	       "  -o, --output <folder>             Folder where all runtime data will be stored and the output socket will be created.\n");
	printf("  -l, --livestatus <modulepath>     Path to livestatus module, default: %s\n", module ? module : "none");
	printf("  -r, --refresh <seconds>           Refresh Interval, default: 3 seconds.\n"
	       "\n"
	       "\n"
	       "Example:\n"
	       "\n"
	       "  %s -d -i remote-site:6557 -o /tmp/umbravex\n"
	       "\n"
	       "mirrors the Livestatus of the site remote-site (port 6557) in daemon mode and serves the\n"
	       "copy on the local socket /tmp/umbravex/live.\n"
	       "\n",
	       self_name ? self_name : "umbravex");
	free(module);
	if (fmt) {
		va_list ap;
		va_start(ap, fmt);
		vprintf(fmt, ap);
		va_end(ap);
	}
	fflush(stdout);
	exit(2);
}

// The order decides: the .so names come before the .o names, and within each group the one under
// HOME comes first. Without HOME four candidates remain instead of six.
char *get_default_livestatus_module(void) {
	const char *home = getenv("HOME");
	std::vector<std::string> candidates;
	if (home)
		candidates.push_back(std::string(home) + "/lib/sentrel/sentrel-livestatus/livestatus.so");
	candidates.push_back("/usr/lib/sentrel/sentrel-livestatus/livestatus.so");
	candidates.push_back("/usr/lib64/sentrel/sentrel-livestatus/livestatus.so");
	if (home)
		candidates.push_back(std::string(home) + "/lib/sentrel/livestatus.o");
	candidates.push_back("/usr/lib/sentrel/livestatus.o");
	candidates.push_back("/usr/lib64/sentrel/livestatus.o");
	for (const std::string &c : candidates)
		if (exists(c))
			return strdup(c.c_str());
	return nullptr;
}

// Reads output_socket_path and tmp_folder, so it must run before they are freed; while either is
// null its part is skipped. A file that is already gone does no harm, as unlink's result is
// ignored. The lock file is not in the list: umbravex_main removes it, and only if this process
// took it.
int clean_output_folder(void) {
	if (output_socket_path)
		unlink(output_socket_path);
	if (tmp_folder) {
		for (const char *name : {UMBRAVEX_CONFIG_FILE, UMBRAVEX_LOG_FILE, UMBRAVEX_RESOURCE_FILE, UMBRAVEX_RETENTION_FILE,
					 UMBRAVEX_LIVESTATUS_LOG, UMBRAVEX_OBJECTS_FILE}) {
			char *path = mirror_path(tmp_folder, name);
			if (path)
				unlink(path);
			free(path);
		}
	}
	timing_point("output folder cleaned\n");
	return 0;
}

void mirror_sleep(double seconds) {
	if (mirror_wait_hook) {
		// A pending stop or restart skips the hook as well, just as it ends a real wait before its
		// first poll.
		if (!sigshutdown && !sigrestart)
			mirror_wait_hook(seconds);
		return;
	}
	struct timespec start;
	// The monotonic clock keeps the length of the wait right when the system time is changed.
	clock_gettime(CLOCK_MONOTONIC, &start);
	for (;;) {
		if (sigshutdown || sigrestart)
			return;
		struct timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		// Recomputed on each turn because a poll can return early. The nanosecond difference may
		// be negative: from 10.9 to 12.1 it is 2 - 0.8 = 1.2 seconds passed. The slice below adds
		// 1 ms, so a rest of 0.0004 seconds polls for 1 ms instead of spinning with 0.
		double left = seconds - ((double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) / 1e9);
		if (left <= 0)
			return;
		// Slices of at most a second, so a signal taken by another thread is seen soon.
		int ms = left > 1.0 ? 1000 : (int)(left * 1000) + 1;
		if (zurize_iobs)
			iobroker_poll(zurize_iobs, ms);
		else
			poll(nullptr, 0, ms);
	}
}

// Runs in a fixed order: options, absolute paths, folders, daemon mode, signal handlers, then the
// outer loop until sigshutdown is set. Returns 0 after a stop and 1 when a folder cannot be
// created; bad options end the process in usage, a failed daemon_init through exit(1).
int umbravex_main(int argc, char **argv) {
	// basename may change its argument and return a pointer into it, so it works on a copy and its
	// result is copied before that is freed.
	char *program = strdup(argv[0]);
	self_name = strdup(basename(program));
	free(program);
	mirror_started = sl_time();

	static const struct option long_options[] = {
		{"help", no_argument, nullptr, 'h'},      {"version", no_argument, nullptr, 'V'},
		{"verbose", no_argument, nullptr, 'v'},   {"daemon", no_argument, nullptr, 'd'},
		{"input", required_argument, nullptr, 'i'}, {"output", required_argument, nullptr, 'o'},
		{"refresh", required_argument, nullptr, 'r'}, {nullptr, 0, nullptr, 0},
	};
	int opt;
	while ((opt = getopt_long(argc, argv, "hVvdi:r:o:l:", long_options, nullptr)) != -1) {
		switch (opt) {
		case 'V':
			printf("%s version %s", self_name, get_program_version());
			break;
		case 'v':
			verbose = 1;
			enable_timing_point = 1;
			break;
		case 'd':
			daemonmode = 1;
			break;
		case 'i':
			// An option given twice keeps its last value, and the earlier copy is released.
			free(input_source);
			input_source = strdup(optarg);
			break;
		case 'o':
			free(output_folder);
			output_folder = strdup(optarg);
			break;
		case 'l':
			free(livestatus_module);
			livestatus_module = strdup(optarg);
			break;
		case 'r':
			// Seconds become microseconds: "0.5" gives 500000. Text without a number reads as 0
			// and is refused below.
			refresh_interval = strtod(optarg, nullptr) * 1000000.0;
			if (refresh_interval <= 0)
				usage("refresh interval must be a positive number\n");
			break;
		default:
			usage(nullptr);
		}
	}
	if (!input_source)
		usage("ERROR: input source (-i) missing\n\n");
	if (!output_folder)
		usage("ERROR: output folder missing\n\n");
	if (!livestatus_module) {
		livestatus_module = get_default_livestatus_module();
		if (!livestatus_module)
			usage("ERROR: livestatus module missing\n\n");
	}

	// One trailing slash is dropped, so "/tmp/x/" becomes "/tmp/x", but a lone "/" is kept.
	size_t len = strlen(output_folder);
	if (len > 1 && output_folder[len - 1] == '/')
		output_folder[len - 1] = '\0';
	// The name "live" is added only for the dirname call to take off again, which leaves the
	// folder itself in absolute form.
	char *given_socket = path_or_refuse(output_folder, "live");
	char *absolute = nspath_absolute_dirname(given_socket, nullptr);
	free(given_socket);
	free(output_folder);
	output_folder = absolute;
	free(config_file_dir);
	config_file_dir = strdup(output_folder);
	// Built from the absolute folder, so the path still holds once a daemon left the
	// working folder it was given relative to.
	output_socket_path = path_or_refuse(output_folder, "live");
	tmp_folder = path_or_refuse(output_folder, "tmp");
	// Tries the longest name once at the start, so that a folder too long for a generated file is
	// refused now and not in the middle of writing the configuration.
	free(path_or_refuse(tmp_folder, UMBRAVEX_LONGEST_NAME));
	if (nspath_mkdir_p(output_folder, 0700, 0) != 0 || nspath_mkdir_p(tmp_folder, 0700, 0) != 0) {
		fprintf(stderr, "cannot create %s: %s\n", tmp_folder, strerror(errno));
		return 1;
	}
	free(log_file);
	log_file = path_or_refuse(tmp_folder, UMBRAVEX_LOG_FILE);

	if (daemonmode) {
		free(lock_file);
		lock_file = path_or_refuse(tmp_folder, UMBRAVEX_LOCK_FILE);
		// HOME is replaced only here, after the default module search above has read the original
		// value. If getcwd fails, HOME stays as it was.
		char *cwd = getcwd(nullptr, 0);
		if (cwd)
			setenv("HOME", cwd, 1);
		free(cwd);
		daemon_dumps_core = 1;
		// The generator resets the core's settings, lock_file among them: the file this
		// process locked is kept apart for the stop.
		locked_file = strdup(lock_file);
		if (daemon_init() == -2) {
			sl_log(kLogType, "Bailing out due to failure to daemonize. (PID=%d)", (int)getpid());
			cleanup();
			exit(1);
		}
	}

	if (strstr(input_source, "http:") || strstr(input_source, "https:"))
		livestatus_mode = 3;
	else if (strchr(input_source, ':'))
		livestatus_mode = 2;
	else
		livestatus_mode = 1;

	setup_sighandler();
	// Set after setup_sighandler, so this choice for SIGINT is the one that holds.
	signal(SIGINT, sighandler);
	// The loaded modules hand work to the core's thread through this broker; the mirror's
	// waits poll it.
	if (!zurize_iobs)
		zurize_iobs = iobroker_create();

	// Each turn is one life of the core: write the configuration, then mirror until the refresh
	// loop ends. Clearing last_program_restart lets the next status copy take the remote start
	// time as new, and clearing sigrestart keeps an old request from cutting the waits short.
	while (!sigshutdown) {
		last_program_restart = 0;
		sigrestart = 0;
		// A configuration that could not be written whole is not started on; the next turn writes
		// it again from the beginning.
		if (write_config_files() != 0) {
			sl_log(kLogType, "remote site not available, waiting 30seconds");
			cleanup();
			mirror_sleep(30);
			continue;
		}
		run_refresh_loop();
		// The flags tell why the loop ended. A remote restart goes straight to new configuration,
		// a stop leaves the outer loop, and with neither set the loop gave up, so the remote site
		// gets 30 seconds.
		if (!sigshutdown && !sigrestart) {
			sl_log(kLogType, "remote site went offline, waiting 30seconds");
			mirror_sleep(30);
		}
	}

	// Must come before the paths are freed below.
	clean_output_folder();
	// Only the file this process locked: without -d the core's default one is not ours.
	if (locked_file)
		unlink(locked_file);
	free(locked_file);
	locked_file = nullptr;
	free(input_source);
	free(output_folder);
	free(livestatus_module);
	free(output_socket_path);
	free(tmp_folder);
	free(self_name);
	// Cleared so that a later call in the same process does not free or use the old texts.
	input_source = output_folder = livestatus_module = output_socket_path = tmp_folder = self_name = nullptr;
	return 0;
}
