// results_testing.h: a site read by the real readers, on the virtual clock, with the main log
// read back line by line, results handed in through process_check_result, the check events
// they leave in the queue, and what the stand-ins of the parts not built yet (notifications,
// handlers, flapping) saw.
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
#include "seams.h"

// The downtime room's recorder of its notification stand-ins (its seams.h).
extern "C" {
struct downtime_seam_call {
	const char *what;
	const void *object;
	int type;
	const char *author;
	const char *data;
};
extern struct downtime_seam_call downtime_seam_calls[];
extern int downtime_seam_call_count;
void downtime_seam_reset(void);
}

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
		downtime_seam_reset();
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
		checks_seam_calls().clear();
		downtime_seam_reset();
		processed_results().clear();
		std::error_code ec;
		log_offset = std::filesystem::exists(dir / "sentrel.log", ec) ? std::filesystem::file_size(dir / "sentrel.log", ec) : 0;
	}
	std::uintmax_t log_offset = 0;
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
			all.push_back((line.rfind("[", 0) == 0 && stamp_end != std::string::npos ? line.substr(stamp_end + 2) : line) +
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

	int called(const char *name, const void *object = nullptr) const {
		int n = 0;
		for (const checks_seam_call &c : checks_seam_calls())
			n += c.name == name && (!object || c.object == object);
		return n;
	}
	// Every call of name on object, as its number.
	std::vector<long> numbers(const char *name, const void *object) const {
		std::vector<long> all;
		for (const checks_seam_call &c : checks_seam_calls())
			if (c.name == name && c.object == object)
				all.push_back(c.number);
		return all;
	}
	int notifications(const char *what, const void *object) const {
		int n = 0;
		for (int i = 0; i < downtime_seam_call_count; i++)
			n += strcmp(downtime_seam_calls[i].what, what) == 0 && downtime_seam_calls[i].object == object;
		return n;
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
