// The core's start and stop inside the mirror, in their fixed order.
#include "core_lifecycle.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/comments.h>
#include <sentrel/commands.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>
#include <sentrel/perfdata.h>
#include <sentrel/preflight.h>
#include <sentrel/process.h>
#include <sentrel/shared.h>
#include <sentrel/sretention.h>
#include <sentrel/statusdata.h>
#include <sentrel/workers.h>
#include <sentrel/xodtemplate.h>

#include "config_writer.h"
#include "umbravex.h"

namespace {

// Brings the core up on the generated files and takes it down again. initialize_core expects
// config_file from write_config_files, reads and checks the objects, loads the broker modules,
// then sets up run-time data and commands; a failed check ends the process, so it returns only on
// success. deinitialize_core tells the modules that the event loop is over, releases that data and
// nulls the globals it frees itself, so that another start can follow. Fatal configuration errors
// go to standard output through bail_out.
[[noreturn]] void bail_out(const char *message) {
	printf("%s\n", message);
	fflush(stdout);
	exit(1);
}

}  // namespace

int initialize_core(void) {
	int warnings = 0, errors = 0;
	read_main_config_file(config_file);
	// The object files are found through cfg_file in the same main configuration, so both readers
	// get the same path.
	if (read_all_object_data(config_file) != OK)
		bail_out("Error processing object config files. Bailing out");
	timing_point("Config data read\n");
	if (pre_flight_object_check(&warnings, &errors) != OK)
		bail_out("Pre-flight check failed. Bailing out");
	timing_point("pre_flight_object_check ready\n");
	if (pre_flight_circular_check(&warnings, &errors) != OK)
		bail_out("Pre-flight circular check failed. Bailing out");
	timing_point("pre_flight_circular_check ready\n");

	// The callback list has to exist before modules load, since they register their callbacks in
	// it while starting.
	neb_init_modules();
	neb_init_callback_list();
	init_event_queue();
	timing_point("Event queue initialized\n");

	// A hook a build of the mirror may carry; this one has none.
	if (auto open_logfile = reinterpret_cast<void (*)(void)>(dlsym(RTLD_DEFAULT, "open_logfile")))
		open_logfile();
	if (!verbose)
		daemon_mode = 1;

	if (neb_load_all_modules() != OK) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Module loading failed. Aborting.\n");
		exit(1);
	}
	timing_point("Modules loaded\n");
	// Sent after loading so that the modules can receive it; sent earlier, it would reach none of
	// them.
	broker_program_state(NEBTYPE_PROCESS_PRELAUNCH, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	timing_point("First callback made\n");

	// pre_flight_check runs in verbose starts only; the object and circular checks above run in
	// every start.
	if (verbose) {
		if (pre_flight_check() != OK) {
			sl_log(NSLOG_PROCESS_INFO | NSLOG_VERIFICATION_ERROR | NSLOG_RUNTIME_ERROR,
			       "Bailing out due to errors encountered while running the pre-flight check.  Run Sentrel from the "
			       "command line with the -v option to verify your config before restarting. (PID=%d)\n",
			       (int)getpid());
			exit(1);
		}
		timing_point("Object configuration parsed and understood\n");
	}
	broker_program_state(NEBTYPE_PROCESS_START, NEBFLAG_NONE, NEBATTR_NONE, nullptr);

	initialize_downtime_data();
	timing_point("Downtime data initialized\n");
	initialize_retention_data(config_file);
	timing_point("Retention data initialized\n");
	read_initial_state_information();
	timing_point("Initial state information read\n");
	initialize_comment_data();
	timing_point("Comment data initialized\n");
	initialize_performance_data(config_file);
	timing_point("Performance data initialized\n");
	init_timing_loop();
	timing_point("Event timing loop initialized\n");
	init_check_stats();
	timing_point("check stats initialized\n");
	update_all_status_data();
	timing_point("Status data updated\n");

	registered_commands_init(200);
	register_core_commands();
	return 0;
}

int deinitialize_core(void) {
	// Each pointer is cleared after its free, so a second stop or a new start finds null instead
	// of a dangling pointer.
	for (int i = 0; i < MAX_USER_MACROS; i++) {
		free(macro_user[i]);
		macro_user[i] = nullptr;
	}
	registered_commands_deinit();
	broker_program_state(NEBTYPE_PROCESS_EVENTLOOPEND, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	// The loop end is announced in both cases, then sigrestart picks restart or shutdown. Modules
	// hear this before the core's data is cleaned up below.
	if (sigrestart)
		broker_program_state(NEBTYPE_PROCESS_RESTART, NEBFLAG_USER_INITIATED, NEBATTR_RESTART_NORMAL, nullptr);
	else
		broker_program_state(NEBTYPE_PROCESS_SHUTDOWN, NEBFLAG_USER_INITIATED, NEBATTR_SHUTDOWN_NORMAL, nullptr);
	cleanup_retention_data();
	cleanup_performance_data();
	cleanup_downtime_data();
	// The status room never deletes "/dev/null", the generated status file.
	cleanup_status_data(TRUE);
	test_scheduling = 0;
	verify_config = 0;
	cleanup();
	// Nulling matters because write_config_files frees config_file_dir again at its next call,
	// which does nothing on null.
	free(config_file_dir);
	config_file_dir = nullptr;
	free(sentrel_binary_path);
	sentrel_binary_path = nullptr;
	// The clean-up releases the log's name; the mirror goes on logging (the outer loop's
	// waits) into its own log until the next generation names it again.
	if (!log_file && tmp_folder)
		log_file = mirror_path(tmp_folder, UMBRAVEX_LOG_FILE);
	return 0;
}
