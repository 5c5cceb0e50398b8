// Fuzz target: the retention file reader over a small model read by the real readers. Each
// input is read as the retention file at start-up; the comments and downtimes it adds are
// dropped again after each input so memory stays bounded.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/sretention.h>
#include <sentrel/xodtemplate.h>

#include "fuzz_testing.h"

namespace {

const char objects[] = R"(
define timeperiod {
	timeperiod_name always
	alias always
	monday 00:00-24:00
}
define command {
	command_name ok
	command_line /bin/true
}
define contact {
	contact_name admin
	host_notification_commands ok
	service_notification_commands ok
	_PAGER 1
}
define host {
	host_name gw
	check_command ok
	max_check_attempts 3
	_RACK A1
}
define host {
	host_name web01
	parents gw
	check_command ok
	max_check_attempts 3
}
define service {
	host_name web01
	service_description HTTP
	check_command ok
	max_check_attempts 3
	_PORT 80
}
)";

void load_model() {
	fuzz_testing::write_file("objects.cfg", objects);
	fuzz_testing::write_file("main.cfg", "log_file=test.log\ncfg_file=objects.cfg\nretain_state_information=1\n"
					     "use_retained_scheduling_info=1\nstate_retention_file=retention.dat\n");
	reset_variables();
	if (read_main_config_file("main.cfg") != OK || read_all_object_data("main.cfg") != OK)
		abort();
	verify_config = FALSE;
	daemon_mode = TRUE;
	init_event_queue();
	initialize_comment_data();
	initialize_downtime_data();
	initialize_retention_data(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_testing::setup();
	static bool loaded = (load_model(), true);
	(void)loaded;
	fuzz_testing::write_file("retention.dat", std::string(reinterpret_cast<const char *>(data), size));
	read_initial_state_information();
	free_comment_data();
	free_downtime_data();
	initialize_comment_data();
	initialize_downtime_data();
	return 0;
}
