// engine_testing.h: an engine on a virtual clock over a small site read by the real readers:
// the main queue and an I/O broker set, the main log captured line by line, and the calls the
// not-yet-built parts of the engine received.
#ifndef SENTREL_ENGINE_TESTING_H
#define SENTREL_ENGINE_TESTING_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <libsentrel/iobroker.h>
#include <libsentrel/squeue.h>

#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/process.h>

#include "object_load_testing.h"

namespace engine_testing {

// Two hosts with a service each, on top of the object loader's base objects.
inline const char *const site = R"(
define host {
	use tpl
	host_name web01
	check_interval 5
	retry_interval 1
}
define host {
	use tpl
	host_name db01
	check_interval 10
	retry_interval 2
}
define service {
	use stpl
	host_name web01
	service_description HTTP
	check_interval 5
	retry_interval 1
}
define service {
	use stpl
	host_name db01
	service_description MySQL
	check_interval 10
	retry_interval 2
}
)";

struct log_line {
	std::string text;
	unsigned long type;
};

inline std::vector<log_line> &captured() {
	static std::vector<log_line> lines;
	return lines;
}

inline void capture(const char *text, unsigned long type, time_t) { captured().push_back({text, type}); }

// A Monday, 10:00:00 UTC.
constexpr time_t kStart = 1812967200;

}  // namespace engine_testing

class Engine : public ObjectLoad {
protected:
	void SetUp() override {
		ObjectLoad::SetUp();
		sl_clock_set(engine_testing::kStart, 0);
		ASSERT_EQ(OK, load(std::string(object_load::base) + engine_testing::site + extra_objects(),
				   main_settings()))
			<< out;
		verify_config = FALSE;
		daemon_mode = TRUE;
		enable_timing_point = FALSE;
		use_syslog = FALSE;
		logging_options = NSLOG_ALL_NAMED_TYPES;
		free(log_file);
		log_file = strdup((dir / "sentrel.log").c_str());
		engine_testing::captured().clear();
		log_announce_hook = engine_testing::capture;
		sigshutdown = sigrestart = sigrotate = FALSE;
		program_start = event_start = engine_testing::kStart;
		currently_running_service_checks = currently_running_host_checks = 0;
		memset(event_count, 0, sizeof event_count);
		init_check_stats();
		init_event_queue();
		zurize_iobs = iobroker_create();
	}

	void TearDown() override {
		squeue_destroy(zurize_squeue, SQUEUE_FREE_DATA);
		zurize_squeue = nullptr;
		current_event = nullptr;
		iobroker_destroy(zurize_iobs, 0);
		zurize_iobs = nullptr;
		log_announce_hook = nullptr;
		close_log_file();
		sigshutdown = sigrestart = FALSE;
		sl_clock_real();
		ObjectLoad::TearDown();
	}

	// Main-configuration lines of the test on top of the loader's own.
	virtual std::string main_settings() { return ""; }
	// Object definitions of the test on top of the site.
	virtual std::string extra_objects() { return ""; }

	// Runs the loop on the virtual clock until the given second, by a shutdown event there.
	void run_until(time_t when) {
		schedule_new_event(EVENT_PROGRAM_SHUTDOWN, TRUE, when, FALSE, 0, nullptr, FALSE, nullptr, nullptr, 0);
		event_execution_loop();
		sigshutdown = FALSE;
	}

	int logged(const std::string &text, unsigned long type = 0) const {
		int n = 0;
		for (const engine_testing::log_line &l : engine_testing::captured())
			n += l.text.find(text) != std::string::npos && (!type || (l.type & type) == type);
		return n;
	}

	service *svc(const char *host, const char *desc) { return find_service(host, desc); }
};

#endif /* SENTREL_ENGINE_TESTING_H */
