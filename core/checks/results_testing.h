// results_testing.h: a site read by the real readers, on the virtual clock, with the main log
// read back line by line, results handed in through process_check_result, the check events
// they leave in the queue, and the notification, flapping and handler steps each result
// reached (their debug lines and state-change records).
#ifndef SENTREL_CHECKS_RESULTS_TESTING_H
#define SENTREL_CHECKS_RESULTS_TESTING_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/preflight.h>

#include <libsentrel/squeue.h>

#include "object_load_testing.h"
#include "processed_results.h"
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <sentrel/checks.h>
#include <sentrel/process.h>
#include <sentrel/workers.h>
#include <sentrel/flapping.h>
#include <sentrel/notifications.h>
#include <sentrel/perfdata.h>
#include <sentrel/sehandlers.h>
#include <sentrel/statusdata.h>

namespace results_testing {

// A Monday, 10:00:00 UTC.
constexpr time_t kStart = 1812967200;

}  // namespace results_testing

class Results : public ObjectLoad {
protected:
	// Object definitions on top of the loader's base objects (templates tpl and stpl).
	virtual std::string site() = 0;

	void SetUp() override {
		ObjectLoad::SetUp();
		sl_clock_set(results_testing::kStart, 0);
		ASSERT_EQ(OK, load(std::string(object_load::base) + site())) << out;
		// as at start-up: the pre-flight checks resolve parents and other links
		fflush(stdout);
		testing::internal::CaptureStdout();
		int checked = pre_flight_check();
		fflush(stdout);
		std::string said = testing::internal::GetCapturedStdout();
		ASSERT_EQ(OK, checked) << said;
		verify_config = FALSE;
		daemon_mode = TRUE;
		enable_timing_point = FALSE;
		use_syslog = FALSE;
		logging_options = NSLOG_ALL_NAMED_TYPES;
		free(log_file);
		log_file = strdup((dir / "sentrel.log").c_str());
		log_service_retries = log_host_retries = TRUE;
		free(debug_file);
		debug_file = strdup((dir / "debug.log").c_str());
		debug_level = DEBUGL_ALL;
		debug_verbosity = 2;
		open_debug_log();
		process_performance_data = TRUE;
		host_perfdata_process_empty_results = service_perfdata_process_empty_results = TRUE;
		currently_running_service_checks = currently_running_host_checks = 0;
		init_check_stats();
		initialize_comment_data();
		clear_calls();
		init_event_queue();
		ear.emplace();
	}

	void TearDown() override {
		ear.reset();
		squeue_destroy(zurize_squeue, SQUEUE_FREE_DATA);
		zurize_squeue = nullptr;
		close_log_file();
		free_comment_data();
		close_debug_log();
		debug_level = 0;
		sl_clock_real();
		ObjectLoad::TearDown();
	}

	// Forgets what the stand-ins, the broker and the log saw, and takes every check event off
	// the queue, so what the next result schedules stands alone.
	void clear_calls() {
		for (host *h = host_list; h; h = h->next)
			drop_check_event(h);
		for (service *s = service_list; s; s = s->next)
			drop_check_event(s);
		processed_results().clear();
		handled_events().clear();
		std::error_code ec;
		if (debug_file_fp)
			fflush(debug_file_fp);
		debug_offset = std::filesystem::exists(dir / "debug.log", ec)
				       ? std::filesystem::file_size(dir / "debug.log", ec)
				       : 0;
		log_offset = std::filesystem::exists(dir / "sentrel.log", ec)
				     ? std::filesystem::file_size(dir / "sentrel.log", ec)
				     : 0;
	}
	std::uintmax_t log_offset = 0, debug_offset = 0;
	std::optional<processed_results_ear> ear;

	time_t now() const { return sl_time(); }

	// One result as a worker (or, for passive ones, a command) hands it over.
	int submit(const char *host_name, const char *description, int return_code, const char *output,
		   int check_type = CHECK_TYPE_ACTIVE, int options = 0) {
		check_result cr;
		init_check_result(&cr);
		cr.object_check_type = description ? SERVICE_CHECK : HOST_CHECK;
		cr.host_name = strdup(host_name);
		cr.service_description = description ? strdup(description) : nullptr;
		cr.check_type = check_type;
		cr.check_options = options;
		cr.scheduled_check = check_type == CHECK_TYPE_ACTIVE;
		cr.reschedule_check = check_type == CHECK_TYPE_ACTIVE;
		cr.start_time.tv_sec = now();
		cr.finish_time.tv_sec = now() + 1;
		cr.finish_time.tv_usec = 500000;
		cr.return_code = return_code;
		cr.output = output ? strdup(output) : nullptr;
		int result = process_check_result(&cr);
		free_check_result(&cr);
		return result;
	}

	// The main log's lines since the last clear_calls, without their time stamps.
	std::vector<std::string> log_lines() const {
		std::vector<std::string> all;
		std::ifstream in(dir / "sentrel.log");
		in.seekg(log_offset);
		for (std::string line; std::getline(in, line);) {
			size_t stamp_end = line.find("] ");
			all.push_back((line.rfind("[", 0) == 0 && stamp_end != std::string::npos
					       ? line.substr(stamp_end + 2)
					       : line) +
				      "\n");
		}
		return all;
	}
	// Lines of the main log holding text.
	int logged(const std::string &text) const {
		int n = 0;
		for (const std::string &l : log_lines())
			n += l.find(text) != std::string::npos;
		return n;
	}
	// The alert lines ("SERVICE ALERT: ", "HOST ALERT: ") written since the last clear, joined.
	std::string alerts(const char *kind) const {
		std::string all;
		for (const std::string &l : log_lines())
			if (l.rfind(kind, 0) == 0)
				all += l;
		return all;
	}

	// The debug log's lines since the last clear_calls.
	std::vector<std::string> debug_lines() const {
		if (debug_file_fp)
			fflush(debug_file_fp);
		std::vector<std::string> all;
		std::ifstream in(dir / "debug.log");
		in.seekg(debug_offset);
		for (std::string line; std::getline(in, line);)
			all.push_back(line);
		return all;
	}
	int debug_count(const std::string &text) const {
		int n = 0;
		for (const std::string &l : debug_lines())
			n += l.find(text) != std::string::npos;
		return n;
	}
	static std::string quoted_names(const void *object, bool is_service) {
		if (is_service) {
			const service *s = static_cast<const service *>(object);
			return "Host: '" + std::string(s->host_name) + "', Service: '" + s->description + "'";
		}
		return "Host: '" + std::string(static_cast<const host *>(object)->name) + "'";
	}
	// How often the step named ran for object: event handlers by their state-change records,
	// flap detection and obsessive commands by their debug lines.
	int called(const char *name, const void *object = nullptr) const {
		std::string what = name;
		if (what == "handle_service_event" || what == "handle_host_event") {
			int n = 0;
			for (void *o : handled_events())
				n += !object || o == object;
			return n;
		}
		if (what == "check_for_service_flapping" && object) {
			const service *s = static_cast<const service *>(object);
			return debug_count("Checking service '" + std::string(s->description) + "' on host '" +
					   s->host_name + "' for flapping...");
		}
		if (what == "check_for_host_flapping" && object)
			return debug_count("Checking host '" + std::string(static_cast<const host *>(object)->name) +
					   "' for flapping...");
		if (what.rfind("obsessive_compulsive_", 0) == 0)
			return debug_count(what + "()");
		// Performance data by its command step (the fixture processes empty results too).
		if (what == "update_host_performance_data")
			return debug_count("run_host_performance_data_command()");
		if (what == "update_service_performance_data")
			return debug_count("run_service_performance_data_command()");
		ADD_FAILURE() << "no way to tell whether " << what << " ran";
		return -1;
	}
	// Nothing of a result's processing reached notifications, handlers, flap detection or
	// the performance-data stand-ins.
	bool nothing_called() const {
		return !debug_count("run_host_performance_data_command()") &&
		       !debug_count("run_service_performance_data_command()") && handled_events().empty() &&
		       !debug_count("check_for_service_flapping()") && !debug_count("check_for_host_flapping()") &&
		       !debug_count("service_notification()") && !debug_count("host_notification()") &&
		       !debug_count("obsessive_compulsive_");
	}
	// Notification attempts for object ("host_notification" or "service_notification").
	int notifications(const char *what, const void *object) const {
		bool is_service = strcmp(what, "service_notification") == 0;
		return debug_count(std::string(is_service ? "** Service" : "** Host") + " Notification Attempt ** " +
				   quoted_names(object, is_service));
	}
	// The attributes of the processed-check broker records of object, in order.
	std::vector<int> record_attrs(const void *object) const {
		std::vector<int> all;
		for (const processed_result &r : processed_results())
			if (r.svc == object || r.hst == object)
				all.push_back(r.attr);
		return all;
	}
	int records(const void *object) const { return (int)record_attrs(object).size(); }
	// A check event as checks_of gives it.
	static long scheduled(time_t when, int options) { return (long)when * 100 + options; }
	// The object's check event in the queue: none, or its run time and options.
	template <typename T> std::vector<long> checks_of(const T *object) const {
		if (!object->next_check_event)
			return {};
		return {scheduled(object->next_check_event->run_time, object->next_check_event->event_options)};
	}
	template <typename T> static void drop_check_event(T *object) {
		if (!object->next_check_event)
			return;
		remove_event(zurize_squeue, object->next_check_event);
		free(object->next_check_event);
		object->next_check_event = nullptr;
	}
};

#endif /* SENTREL_CHECKS_RESULTS_TESTING_H */
