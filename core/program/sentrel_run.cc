/*
 * sentrel_run.cc - one run of the core: the start in its fixed order, the main loop, and the
 * stop that undoes the start; a restart runs the program again in the same process.
 *
 * The order matters to broker modules (they see the objects, then the start records, then
 * the loop) and to the worker processes (they register on the query socket, so it must
 * exist before they are started). Parts of the core that are not built yet are left out of
 * the order where their step would be.
 */
#include "sentrel_run.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libsentrel/iobroker.h>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/comments.h>
#include <sentrel/commands.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>
#include <sentrel/object_cache.h>
#include <sentrel/process.h>
#include <sentrel/perfdata.h>
#include <sentrel/query_handler.h>
#include <sentrel/sretention.h>
#include <sentrel/statusdata.h>
#include <sentrel/workers.h>

#include "sentrel_verify.h"

namespace {

// How long the start waits for the worker processes to register, and how often ended child
// processes are collected.
constexpr int kWorkerRegistrationSeconds = 10;
constexpr unsigned long kChildReapSeconds = 5;

// Children the core started outside the worker pool's own bookkeeping end up here.
void reap_children(void *) {
	int status;
	while (waitpid(-1, &status, WNOHANG) > 0) {
	}
}

// The program's own path, for the workers and for a restart.
char *own_path(const char *argv0) {
	char buf[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
	if (n > 0) {
		buf[n] = '\0';
		return strdup(buf);
	}
	char *real = realpath(argv0, nullptr);
	return real ? real : strdup(argv0);
}

// Serves the query socket until the desired workers registered or the time is up.
void wait_for_workers() {
	struct timeval start, now;
	sl_gettimeofday(&start);
	for (;;) {
		if (workers_alive() >= (int)wproc_num_workers_desired || sigshutdown == TRUE || sigrestart == TRUE)
			return;
		sl_gettimeofday(&now);
		if (now.tv_sec - start.tv_sec >= kWorkerRegistrationSeconds)
			break;
		iobroker_poll(zurize_iobs, 50);
	}
	sl_log(NSLOG_RUNTIME_WARNING, "Warning: Only %d of %u worker processes registered within %d seconds\n",
	       workers_alive(), wproc_num_workers_desired, kWorkerRegistrationSeconds);
}

struct run_state {
	bool daemonized = false;
	char *lock_file = nullptr;
	char *socket_path = nullptr;
	bool loop_started = false;
};

// Undoes the start as far as it went: records, final save, workers, socket, clean-ups.
void stop_core(run_state &st) {
	if (st.loop_started) {
		broker_program_state(NEBTYPE_PROCESS_EVENTLOOPEND, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
		if (sigrestart == TRUE)
			broker_program_state(NEBTYPE_PROCESS_RESTART, NEBFLAG_USER_INITIATED, NEBATTR_RESTART_NORMAL,
					     nullptr);
		else
			broker_program_state(NEBTYPE_PROCESS_SHUTDOWN, NEBFLAG_USER_INITIATED, NEBATTR_SHUTDOWN_NORMAL,
					     nullptr);
		save_state_information(FALSE);
	}
	shutdown_command_file_worker();
	free_worker_memory(WPROC_FORCE);
	qh_deinit(st.socket_path);
	if (zurize_iobs) {
		iobroker_destroy(zurize_iobs, 0);
		zurize_iobs = nullptr;
	}
	cleanup_downtime_data();
	cleanup_status_data(TRUE);
	cleanup_retention_data();
	cleanup_performance_data();
	registered_commands_deinit();
	if (sigrestart == TRUE)
		sl_log(NSLOG_PROCESS_INFO, "Restarting... (PID=%d)\n", (int)getpid());
	else
		sl_log(NSLOG_PROCESS_INFO, "Successfully shutdown... (PID=%d)\n", (int)getpid());
	cleanup();
	// A restart keeps the lock file: the new program finds its own id in it.
	if (st.daemonized && st.lock_file && sigrestart != TRUE)
		unlink(st.lock_file);
	free(st.lock_file);
	free(st.socket_path);
	st = run_state();
}

int fail_start(run_state &st, const char *message) {
	sl_log(NSLOG_PROCESS_INFO | NSLOG_RUNTIME_ERROR, "%s", message);
	sigshutdown = TRUE;
	stop_core(st);
	return 1;
}

}  // namespace

int sentrel_run(const sentrel_options &opts, char **argv) {
	program_start = sl_time();
	zurize_pid = (int)getpid();
	free(sentrel_binary_path);
	sentrel_binary_path = own_path(argv[0]);
	verify_config = FALSE;
	daemon_mode = FALSE;
	sentrel_set_config_dir(opts.argument);
	reset_variables();

	// Configuration, objects, pre-flight checks: the verifier's stages and messages.
	if (sentrel_check_configuration(opts.argument, FALSE) != 0) {
		printf("Bailing out due to errors in the configuration; 'sentrel -v %s' lists them.\n", opts.argument);
		return 1;
	}
	fcache_objects(object_cache_file);

	setup_sighandler();
	if (drop_privileges(sentrel_user, sentrel_group) == ERROR) {
		sl_log(NSLOG_PROCESS_INFO | NSLOG_RUNTIME_ERROR | NSLOG_CONFIG_ERROR,
		       "Failed to drop privileges.  Aborting.\n");
		return 1;
	}

	run_state st;
	st.socket_path = qh_socket_path ? strdup(qh_socket_path) : nullptr;
	if (opts.daemonize) {
		daemon_mode = TRUE;
		st.daemonized = true;
		st.lock_file = lock_file ? strdup(lock_file) : nullptr;
		if (daemon_init() == ERROR)
			return fail_start(st, "Bailing out due to failure to daemonize.\n");
		zurize_pid = (int)getpid();
	}
	sl_log(NSLOG_PROCESS_INFO, "Sentrel %s starting... (PID=%d)\n", get_program_version(), (int)getpid());
	write_log_file_info(nullptr);

	// Modules see the objects and may queue events.
	neb_init_modules();
	neb_init_callback_list();
	init_event_queue();
	if (neb_load_all_modules() != OK)
		return fail_start(st, "Error: Module loading failed. Aborting.\n");
	broker_program_state(NEBTYPE_PROCESS_PRELAUNCH, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	broker_program_state(NEBTYPE_PROCESS_START, NEBFLAG_NONE, NEBATTR_NONE, nullptr);

	initialize_downtime_data();
	initialize_comment_data();
	initialize_retention_data(opts.argument);
	read_initial_state_information();
	initialize_performance_data(opts.argument);
	initialize_status_data();
	init_timing_loop();
	init_check_stats();
	update_all_status_data();
	schedule_new_event(EVENT_USER_FUNCTION, FALSE, sl_time() + (time_t)kChildReapSeconds, TRUE, kChildReapSeconds,
			   nullptr, TRUE, (void *)reap_children, nullptr, 0);

	registered_commands_init(200);
	register_core_commands();

	zurize_iobs = iobroker_create();
	if (!zurize_iobs)
		return fail_start(st, "Error: Failed to create the I/O broker set. Aborting.\n");
	if (qh_init(st.socket_path) != OK)
		return fail_start(st, "Error: Failed to initialize the query socket. Aborting.\n");
	if (init_workers(num_check_workers) < 0)
		return fail_start(st, "Error: Failed to start the worker processes. Aborting.\n");
	wait_for_workers();
	// Started after the workers, so none of them inherits the reader's socket.
	if (check_external_commands && launch_command_file_worker() != OK)
		return fail_start(st, "Error: Failed to launch the command file worker. Aborting.\n");

	broker_program_state(NEBTYPE_PROCESS_EVENTLOOPSTART, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	st.loop_started = true;
	event_start = sl_time();
	event_execution_loop();
	signal_react();

	bool restart = sigrestart == TRUE;
	stop_core(st);
	if (restart) {
		fflush(nullptr);
		execv(sentrel_binary_path, argv);
		fprintf(stderr, "sentrel: restart failed: cannot run '%s': %s\n", sentrel_binary_path, strerror(errno));
		return 1;
	}
	free(sentrel_binary_path);
	sentrel_binary_path = nullptr;
	return 0;
}
