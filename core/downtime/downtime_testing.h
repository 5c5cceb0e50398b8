// downtime_testing.h: a fixture for the comment and downtime tests: a small object model, the
// real main log in a temporary folder, the virtual clock, and a runner for the queued events.
#ifndef SENTREL_DOWNTIME_TESTING_H
#define SENTREL_DOWNTIME_TESTING_H

#include <sentrel/clock.h>
#include <sentrel/comments.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_testing.h"
#include "neb_listener.h"
#include "objects_testing.h"
#include <sentrel/notifications.h>

namespace {

const time_t T0 = 1700000000;  // the virtual clock's start

struct notification_attempt {
	std::string what;
	const void *object;
	int type;
	std::string author, data;
};

class DowntimeTest : public Logging {
protected:
	void SetUp() override {
		Logging::SetUp();
		sl_clock_set(T0, 0);
		unsigned int counts[NUM_INDEXED_OBJECT_TYPES];
		for (unsigned int &c : counts)
			c = 8;
		counts[OBJTYPE_HOSTDEPENDENCY] = counts[OBJTYPE_SERVICEDEPENDENCY] = 0;
		ASSERT_EQ(OK, create_object_tables(counts));
		web = objects_testing::make_host("web01");
		db = objects_testing::make_host("db01");
		ASSERT_TRUE(web && db);
		ping = objects_testing::make_service("web01", "PING");
		http = objects_testing::make_service("web01", "HTTP");
		ASSERT_TRUE(ping && http);
		next_comment_id = 0;
		ASSERT_EQ(initialize_downtime_data(), OK);
		initialize_comment_data();
		if (!zurize_squeue)
			zurize_squeue = squeue_create(4096);
		// Downtime notifications pass the objects' own viability tests; their start records
		// show each attempt.
		enable_notifications = TRUE;
		for (host *h : {web, db})
			h->notification_options |= OPT_DOWNTIME;
		for (service *s : {ping, http})
			s->notification_options |= OPT_DOWNTIME;
		notified.clear();
		listener = std::make_unique<neb_listener>(
			std::initializer_list<int>{NEBCALLBACK_COMMENT_DATA, NEBCALLBACK_DOWNTIME_DATA,
						   NEBCALLBACK_NOTIFICATION_DATA},
			BROKER_COMMENT_DATA | BROKER_DOWNTIME_DATA | BROKER_NOTIFICATIONS,
			[this](int kind, void *data) {
				auto *n = static_cast<nebstruct_notification_data *>(data);
				if (kind == NEBCALLBACK_NOTIFICATION_DATA && n->type == NEBTYPE_NOTIFICATION_START)
					notified.push_back(
						{n->notification_type == HOST_NOTIFICATION ? "host_notification"
											   : "service_notification",
						 n->object_ptr, n->reason_type, n->ack_author ? n->ack_author : "",
						 n->ack_data ? n->ack_data : ""});
				return 0;
			});
	}
	void TearDown() override {
		listener.reset();
		while (timed_event *ev = static_cast<timed_event *>(squeue_pop(zurize_squeue))) {
			if (ev->event_type == EVENT_SCHEDULED_DOWNTIME)
				free(ev->event_data);
			free(ev);
		}
		free_downtime_data();
		free_comment_data();
		next_comment_id = 0;
		free_object_data();
		sl_clock_real();
		Logging::TearDown();
	}

	// Runs every queued event due at the present second, the way the main loop does: handle it
	// while it is the current event, take it off the queue, free it.
	void run_due() {
		for (;;) {
			timed_event *ev = static_cast<timed_event *>(squeue_peek(zurize_squeue));
			if (!ev || ev->run_time > sl_time())
				return;
			current_event = ev;
			switch (ev->event_type) {
			case EVENT_SCHEDULED_DOWNTIME:
				handle_scheduled_downtime_by_id(*static_cast<unsigned long *>(ev->event_data));
				free(ev->event_data);
				ev->event_data = nullptr;
				break;
			case EVENT_EXPIRE_DOWNTIME: check_for_expired_downtime(); break;
			case EVENT_EXPIRE_COMMENT:
				check_for_expired_comment((unsigned long)(uintptr_t)ev->event_data);
				break;
			default: break;
			}
			remove_event(zurize_squeue, ev);
			current_event = nullptr;
			free(ev);
		}
	}

	// Moves the virtual clock to T0 + offset, running each event in its own second.
	void advance_to(time_t offset) {
		for (;;) {
			timed_event *ev = static_cast<timed_event *>(squeue_peek(zurize_squeue));
			if (!ev || ev->run_time > T0 + offset)
				break;
			if (ev->run_time > sl_time())
				sl_clock_set(ev->run_time, 0);
			run_due();
		}
		sl_clock_set(T0 + offset, 0);
		run_due();
	}

	// The notifications that were attempted ("host_notification" or "service_notification").
	std::vector<notification_attempt> calls(const std::string &what) {
		std::vector<notification_attempt> out;
		for (const notification_attempt &c : notified)
			if (what == c.what)
				out.push_back(c);
		return out;
	}

	// Broker records of comments or downtimes, as record type (downtime: type * 10 + attr).
	std::vector<int> records(const std::string &what) {
		int kind = what == "broker_comment_data" ? NEBCALLBACK_COMMENT_DATA : NEBCALLBACK_DOWNTIME_DATA;
		std::vector<int> out;
		for (const neb_listener::heard &h : listener->records)
			if (h.kind == kind)
				out.push_back(kind == NEBCALLBACK_DOWNTIME_DATA ? h.type * 10 + h.attr : h.type);
		return out;
	}

	// The main-log lines without their time stamps.
	std::vector<std::string> log_lines() {
		std::vector<std::string> out;
		std::istringstream in(main_log());
		for (std::string line; std::getline(in, line);)
			out.push_back(line.substr(line.find("] ") + 2));
		return out;
	}

	size_t count_downtimes() {
		size_t n = 0;
		for (scheduled_downtime *dt = scheduled_downtime_list; dt; dt = dt->next)
			n++;
		return n;
	}
	size_t count_comments() {
		size_t n = 0;
		for (comment *c = comment_list; c; c = c->next)
			n++;
		return n;
	}

	host *web = nullptr, *db = nullptr;
	service *ping = nullptr, *http = nullptr;
	std::unique_ptr<neb_listener> listener;
	std::vector<notification_attempt> notified;
};

}  // namespace

#endif
