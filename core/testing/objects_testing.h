// objects_testing.h: fixtures shared by the object-model tests: an empty model with
// tables, captured console messages, and constructor calls with usable defaults.
#ifndef SENTREL_OBJECTS_TESTING_H
#define SENTREL_OBJECTS_TESTING_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include "objects_private.h"
#include <sentrel/shared.h>

namespace objects_testing {

inline char *dup(const char *s) { return s ? sl_strdup(s) : nullptr; }
inline char *text(const char *s) { return const_cast<char *>(s); }

// Runs fn and gives what it printed on the console (the core's log messages go there while
// verifying).
inline std::string console_of(const std::function<void()> &fn) {
	testing::internal::CaptureStdout();
	fn();
	fflush(stdout);
	return testing::internal::GetCapturedStdout();
}

// One constructor call, the console text it must give, and whether it must make a record.
struct CallCase {
	const char *what;
	std::function<bool()> call;
	const char *message;
	bool made = false;
};

inline void expect_calls(const std::vector<CallCase> &cases) {
	for (const CallCase &c : cases) {
		bool made = !c.made;
		std::string out = console_of([&] { made = c.call(); });
		EXPECT_EQ(c.made, made) << c.what;
		EXPECT_EQ(std::string(c.message), out) << c.what;
	}
}

inline int &syslog_lines_seen() {
	static int seen = 0;
	return seen;
}

// The type bits fn's messages are logged with, found through the system-log filter one bit
// at a time (fn must leave the model unchanged, it runs once per bit). Nothing reaches the
// console or a log file meanwhile.
inline unsigned long log_type_of(const std::function<void()> &fn) {
	const int saved_verify = verify_config, saved_daemon = daemon_mode, saved_use = use_syslog;
	const unsigned long saved_logging = logging_options, saved_syslog = syslog_options;
	const log_syslog_fn saved_writer = log_syslog_writer;
	verify_config = 0;
	daemon_mode = 1;
	use_syslog = 1;
	logging_options = 0;
	log_syslog_writer = [](int, const char *) { syslog_lines_seen()++; };
	unsigned long type = 0;
	for (int bit = 0; bit < 32; bit++) {
		syslog_options = 1UL << bit;
		syslog_lines_seen() = 0;
		fn();
		if (syslog_lines_seen())
			type |= 1UL << bit;
	}
	log_syslog_writer = saved_writer;
	syslog_options = saved_syslog;
	logging_options = saved_logging;
	use_syslog = saved_use;
	daemon_mode = saved_daemon;
	verify_config = saved_verify;
	return type;
}

struct HostArgs {
	const char *name = "web01";
	const char *display_name = nullptr;
	const char *alias = nullptr;
	const char *address = nullptr;
	const char *check_period = nullptr;
	int initial_state = STATE_UP;
	double check_interval = 5;
	double retry_interval = 1;
	int max_attempts = 3;
	int notification_options = 0;
	double notification_interval = 30;
	double first_notification_delay = 0;
	const char *notification_period = nullptr;
	const char *check_command = nullptr;
	int freshness_threshold = 0;
	unsigned int hourly_value = 0;
};

// add_host takes its strings over only on success; a refused call's copies are freed here.
inline host *make_host(const HostArgs &a) {
	char *name = dup(a.name), *display = dup(a.display_name), *alias = dup(a.alias);
	char *address = dup(a.address), *check_command = dup(a.check_command);
	host *h = add_host(name, display, alias, address, text(a.check_period), a.initial_state, a.check_interval,
			   a.retry_interval, a.max_attempts, a.notification_options, a.notification_interval,
			   a.first_notification_delay, text(a.notification_period), 1, check_command, 1, 1, nullptr, 1,
			   1, 0.0, 0.0, 0, 0, 1, 0, a.freshness_threshold, nullptr, nullptr, nullptr, nullptr, nullptr,
			   nullptr, nullptr, 0, 0, 0, 0.0, 0.0, 0.0, 0, 1, 1, 1, 1, a.hourly_value);
	if (!h) {
		for (char *s : {name, display, alias, address, check_command})
			free(s);
	}
	return h;
}

inline host *make_host(const char *name) {
	HostArgs a;
	a.name = name;
	return make_host(a);
}

struct ServiceArgs {
	const char *host_name = "web01";
	const char *description = "PING";
	const char *display_name = nullptr;
	const char *check_period = nullptr;
	int initial_state = STATE_OK;
	int max_attempts = 3;
	double check_interval = 5;
	double retry_interval = 1;
	double notification_interval = 30;
	double first_notification_delay = 0;
	const char *notification_period = nullptr;
	const char *check_command = "check_ping";
	unsigned int hourly_value = 0;
};

inline service *make_service(const ServiceArgs &a) {
	return add_service(text(a.host_name), text(a.description), text(a.display_name), text(a.check_period),
			   a.initial_state, a.max_attempts, 1, a.check_interval, a.retry_interval,
			   a.notification_interval, a.first_notification_delay, text(a.notification_period), 0, 1, 0,
			   nullptr, 1, text(a.check_command), 1, 1, 0.0, 0.0, 0, 0, 1, 0, 0, nullptr, nullptr, nullptr,
			   nullptr, nullptr, 1, 1, 1, a.hourly_value);
}

inline service *make_service(const char *host_name, const char *description) {
	ServiceArgs a;
	a.host_name = host_name;
	a.description = description;
	return make_service(a);
}

inline timeperiod *make_timeperiod(const char *name) {
	char *n = dup(name), *alias = dup(name);
	timeperiod *tp = add_timeperiod(n, alias);
	if (!tp) {
		free(n);
		free(alias);
	}
	return tp;
}

inline contact *make_contact(const char *name) {
	char *n = dup(name);
	contact *c = add_contact(n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 1, 1, 1, 1, 0);
	if (!c)
		free(n);
	return c;
}

// An empty model with room for a few objects of every kind, torn down after each test.
class ModelTest : public testing::Test {
protected:
	void SetUp() override {
		verify_config = 1;  // messages go to the console only
		unsigned int counts[NUM_INDEXED_OBJECT_TYPES];
		for (unsigned int &c : counts)
			c = 4;
		counts[OBJTYPE_HOSTDEPENDENCY] = counts[OBJTYPE_SERVICEDEPENDENCY] = 0;
		ASSERT_EQ(OK, create_object_tables(counts));
	}
	void TearDown() override {
		free_object_data();
		use_large_installation_tweaks = 0;
		verify_config = 0;
	}
};

}  // namespace objects_testing

#endif
