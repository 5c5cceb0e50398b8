// files_testing.h: a small site read by the real readers for the status, retention and
// performance-data tests, on a virtual clock, with the main log captured and the files in
// the test's own folder.
#ifndef SENTREL_FILES_TESTING_H
#define SENTREL_FILES_TESTING_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <libsentrel/squeue.h>

#include <sentrel/clock.h>
#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>

#include "object_load_testing.h"

namespace files_testing {

// A Monday, 10:00:00 UTC.
constexpr time_t kStart = 1812967200;

// gw <- core1 <- web01, a host with nothing inherited, custom variables on each kind.
inline const char *const site = R"(
define host {
	use tpl
	host_name gw
	check_interval 5
	retry_interval 1
}
define host {
	use tpl
	host_name core1
	parents gw
	check_interval 5
	retry_interval 1
}
define host {
	use tpl
	host_name web01
	parents core1
	check_interval 5
	retry_interval 2
	notification_period always
	_RACK A1
}
define host {
	host_name bare
	max_check_attempts 2
}
define service {
	use stpl
	host_name web01
	service_description HTTP
	check_interval 5
	retry_interval 1
	_PORT 80
}
define service {
	use stpl
	host_name gw
	service_description PING
	check_interval 10
	retry_interval 2
}
)";

struct log_line {
	std::string text;
	unsigned long type;
};
// The static inside an inline function gives one list for the whole program, whichever source file
// asks for it. It outlives each test, so SetUp has to empty it.
inline std::vector<log_line> &captured() {
	static std::vector<log_line> lines;
	return lines;
}
inline void capture(const char *text, unsigned long type, time_t) { captured().push_back({text, type}); }

// A file that can't be opened gives an empty string, so a caller can't tell it from an empty file.
// Binary mode keeps the bytes exactly as written.
inline std::string slurp(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// Derived fixtures add to the site by overriding extra_objects and extra_settings, which SetUp
// calls while it builds the text to load.
class Site : public ObjectLoad {
protected:
	void SetUp() override {
		ObjectLoad::SetUp();
		// The clock is set before the load, so the objects are read at kStart as well.
		sl_clock_set(kStart, 0);
		ASSERT_EQ(OK, load(std::string(object_load::base) + site + extra_objects(), settings())) << out;
		verify_config = FALSE;
		daemon_mode = TRUE;
		enable_timing_point = FALSE;
		use_syslog = FALSE;
		logging_options = NSLOG_ALL_NAMED_TYPES;
		// log_file is a heap string owned by the global, so the old one is freed before it is
		// replaced with a path in the test's folder.
		free(log_file);
		log_file = strdup((dir / "sentrel.log").c_str());
		// Emptied after the load and just before the hook goes in, so logged() counts only what
		// the test itself causes.
		captured().clear();
		log_announce_hook = capture;
		program_start = event_start = kStart;
		init_event_queue();
		initialize_comment_data();
		initialize_downtime_data();
	}

	void TearDown() override {
		free_comment_data();
		free_downtime_data();
		drop_event_queue();
		// Unhooked before the log is closed and the base class tears down, so nothing from those
		// steps is added to the list.
		log_announce_hook = nullptr;
		close_log_file();
		sl_clock_real();
		ObjectLoad::TearDown();
	}

	// Frees the queue with its events; a downtime event's id cell is its own allocation.
	static void drop_event_queue() {
		while (void *data = squeue_pop(zurize_squeue)) {
			timed_event *ev = static_cast<timed_event *>(data);
			if (ev->event_type == EVENT_SCHEDULED_DOWNTIME)
				free(ev->event_data);
			free(ev);
		}
		// The queue is empty by now, its events having been freed one by one above, so only the
		// queue itself is left to release.
		squeue_destroy(zurize_squeue, 0);
		// Cleared so that no stale pointer to the destroyed queue remains between tests.
		zurize_squeue = nullptr;
	}

	// This text comes last in the loaded configuration, after the base and the site, and may use
	// their templates.
	virtual std::string extra_objects() { return ""; }
	virtual std::string extra_settings() { return ""; }

	// The temporary file shares the folder of the other files, which is where temp_files() looks.
	// Text from extra_settings follows a line feed, so it can begin directly with a setting.
	std::string settings() {
		return "status_file=" + status_path() + "\ntemp_file=" + (dir / "sentrel.tmp").string() +
		       "\nstate_retention_file=" + retention_path() +
		       "\nretain_state_information=1\nuse_retained_scheduling_info=1\n" + extra_settings();
	}
	std::string status_path() const { return (dir / "status.dat").string(); }
	std::string retention_path() const { return (dir / "retention.dat").string(); }

	// Temporary files the writers left behind.
	std::vector<std::string> temp_files() const {
		std::vector<std::string> names;
		// rfind with position 0 is a prefix test, so names with anything appended to sentrel.tmp
		// are found too.
		for (const auto &e : std::filesystem::directory_iterator(dir))
			if (e.path().filename().string().rfind("sentrel.tmp", 0) == 0)
				names.push_back(e.path().filename().string());
		return names;
	}

	// Counts lines that contain the text anywhere. A type of 0 accepts every line; otherwise all
	// its bits must be set in the line's type, so asking for 6 doesn't count a line of type 2.
	int logged(const std::string &text, unsigned long type = 0) const {
		int n = 0;
		for (const log_line &l : captured())
			n += l.text.find(text) != std::string::npos && (!type || (l.type & type) == type);
		return n;
	}

	// Run-time state on every kind of object, with a long output that holds line feeds and
	// a backslash, a comment of each kind and (unless asked not to) a downtime of each kind.
	void fill_state(bool with_downtimes = true) {
		// Times are set relative to kStart, so what the writers produce from them is the same on
		// every run.
		host *h = find_host("web01");
		h->has_been_checked = 1;
		h->current_state = 1;
		h->last_state = 0;
		h->last_hard_state = 1;
		h->state_type = HARD_STATE;
		h->current_attempt = 3;
		// The object owns its strings, so each old one is freed before a new heap copy takes its
		// place.
		free(h->plugin_output);
		h->plugin_output = strdup("CRITICAL - down");
		free(h->long_plugin_output);
		// The last line has the form of a key and value: if a writer let the line feed through
		// unescaped, a reader would see it as an entry of its own.
		h->long_plugin_output = strdup("line one\nline two with C:\\temp\nforged=1");
		free(h->perf_data);
		h->perf_data = strdup("rta=1.5ms;2;3;0");
		h->execution_time = 0.12345;
		h->latency = 1.0005;
		h->last_check = kStart - 60;
		h->next_check = kStart + 240;
		h->last_state_change = kStart - 600;
		h->last_hard_state_change = kStart - 500;
		h->last_time_up = kStart - 700;
		h->last_time_down = kStart - 60;
		h->percent_state_change = 12.345;
		h->modified_attributes = 3;
		h->current_event_id = 7;
		h->last_event_id = 6;
		h->current_problem_id = 5;
		h->notified_on = 2;
		h->current_notification_number = 2;
		h->current_notification_id = 9;
		h->last_notification = kStart - 30;
		h->problem_has_been_acknowledged = 1;
		h->acknowledgement_type = 2;
		h->notifications_enabled = 0;
		// The repeating 0, 1, 2 makes a shifted or reversed history visible, which equal entries
		// would hide.
		for (int i = 0; i < MAX_STATE_HISTORY_ENTRIES; i++)
			h->state_history[i] = i % 3;
		h->state_history_index = 5;

		service *s = find_service("web01", "HTTP");
		s->has_been_checked = 1;
		s->current_state = 2;
		s->last_state = 1;
		s->last_hard_state = 2;
		s->state_type = SOFT_STATE;
		s->current_attempt = 2;
		free(s->plugin_output);
		s->plugin_output = strdup("HTTP CRITICAL");
		free(s->long_plugin_output);
		s->long_plugin_output = strdup("body\nmore");
		s->execution_time = 2.5;
		s->latency = 0.25;
		s->last_check = kStart - 30;
		s->next_check = kStart + 30;
		s->last_time_ok = kStart - 3000;
		s->last_time_critical = kStart - 30;
		s->percent_state_change = 5.5;
		s->modified_attributes = 64;
		s->notified_on = 4;
		s->checks_enabled = 0;

		// The site text defines no contact, so admin has to come from the base objects.
		contact *c = find_contact("admin");
		c->last_host_notification = kStart - 30;
		c->modified_host_attributes = 1;
		c->host_notifications_enabled = 0;

		// Each call below overwrites the id; none of the values is used here.
		unsigned long id;
		add_new_host_comment(USER_COMMENT, "web01", kStart - 100, "alice", "looking into it", 1,
				     COMMENTSOURCE_EXTERNAL, 0, 0, &id);
		add_new_service_comment(ACKNOWLEDGEMENT_COMMENT, "web01", "HTTP", kStart - 50, "bob", "known", 0,
					COMMENTSOURCE_INTERNAL, 1, kStart + 3600, &id);
		if (!with_downtimes)
			return;
		// The first window is 600 seconds long, equal to the duration given. The second runs from
		// 60 to 7200 seconds after kStart with a duration of 1800, so there duration and window
		// differ.
		add_new_host_downtime("gw", kStart - 10, "carol", "maintenance", kStart + 600, kStart + 1200, 1, 0, 600,
				      &id, 0, 0);
		add_new_service_downtime("gw", "PING", kStart - 10, "dave", "flex", kStart + 60, kStart + 7200, 0, 0,
					 1800, &id, 0, 0);
	}
};

}  // namespace files_testing

#endif /* SENTREL_FILES_TESTING_H */
