// Tests of scheduled downtime on the virtual clock: fixed, flexible and triggered downtimes
// through their events, depth and pending counters, cancellation, expiry, deletion by filter,
// validation, and the log lines, comments, notifications and records they produce.
#include <sentrel/downtime.h>

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sentrel/shared.h>

#include "downtime_testing.h"

namespace {

// Drives the downtime functions through a real event queue and checks what they leave behind. A
// test adds downtimes with schedule() or, to choose ids and flags itself, with add_host_downtime()
// and add_service_downtime(); then advance_to() or run_due() runs the queued events on the virtual
// clock. The results are read from the host and service counters, the downtime and comment lists,
// and the helpers alerts(), notifications() and records(). Those lists, the queue and the log are
// shared global state that the fixture sets up and clears around each test, so ids and counts
// start afresh.
class Downtime : public DowntimeTest {
protected:
	// Takes start and end as offsets in seconds from T0, so schedule(..., 10, 70, ...) covers T0 +
	// 10 to T0 + 70. The entry time is T0 and the author is "admin".
	unsigned long schedule(int type, const char *svc, time_t start, time_t end, int fixed, unsigned long trigger,
			       unsigned long duration, const char *host_name = "web01",
			       const char *text = "maintenance") {
		// A refused downtime fails the expectation but does not stop the test; the caller then
		// gets 0.
		unsigned long id = 0;
		EXPECT_EQ(schedule_downtime(type, host_name, svc, T0, "admin", text, T0 + start, T0 + end, fixed,
					    trigger, duration, &id),
			  OK);
		return id;
	}
	// Formats the time at run time through get_datetime_string(), so the expected comment texts
	// contain no fixed clock time.
	std::string short_time(time_t offset) {
		char buf[MAX_DATETIME_LENGTH];
		time_t t = T0 + offset;
		get_datetime_string(&t, buf, sizeof(buf), SHORT_DATE_TIME);
		return buf;
	}
	// Keeps the log order and matches host and service lines alike, so a test sees an unexpected
	// extra alert too.
	std::vector<std::string> alerts() {
		std::vector<std::string> out;
		for (const std::string &l : log_lines())
			if (l.find("DOWNTIME ALERT") != std::string::npos)
				out.push_back(l);
		return out;
	}
	// Lists the host notifications first and the service ones after them, whatever order they came
	// in. Service types get 100 added: a service start, type 5, reads as 105.
	std::vector<int> notifications() {
		std::vector<int> out;
		for (const auto &c : calls("host_notification"))
			out.push_back(c.type);
		for (const auto &c : calls("service_notification"))
			out.push_back(100 + c.type);
		return out;
	}
};

const std::string host_started = "HOST DOWNTIME ALERT: web01;STARTED; Host has entered a period of scheduled downtime";
const std::string host_stopped =
	"HOST DOWNTIME ALERT: web01;STOPPED; Host has exited from a period of scheduled downtime";

// The window is 10 to 70; the checks sit one second before each edge and on it, to show that both
// edges take effect in their exact second.
TEST_F(Downtime, AFixedHostDowntimeStartsEndsAndTakesItsCommentWithIt) {
	unsigned long id = schedule(HOST_DOWNTIME, nullptr, 10, 70, 1, 0, 60);
	scheduled_downtime *dt = find_host_downtime(id);
	ASSERT_NE(dt, nullptr);
	// The comment was made by the scheduling call itself and is tied to the downtime by
	// comment_id.
	comment *c = find_host_comment(dt->comment_id);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->entry_type, DOWNTIME_COMMENT);
	EXPECT_STREQ(c->author, "admin");
	EXPECT_EQ(c->persistent, 0);
	EXPECT_EQ(c->source, COMMENTSOURCE_INTERNAL);
	EXPECT_EQ(std::string(c->comment_data),
		  "This host has been scheduled for fixed downtime from " + short_time(10) + " to " + short_time(70) +
			  ".  Notifications for the host will not be sent out during that time period.");
	// A record is type * 10 + attribute, so 11020 is type 1102 with attribute 0.
	EXPECT_EQ(records("broker_downtime_data"), (std::vector<int>{11020, 11000}));  // load, add

	advance_to(9);
	EXPECT_EQ(web->scheduled_downtime_depth, 0);
	advance_to(10);
	EXPECT_EQ(web->scheduled_downtime_depth, 1);
	EXPECT_TRUE(dt->is_in_effect);
	EXPECT_EQ(alerts(), (std::vector<std::string>{host_started}));
	auto started = calls("host_notification");
	ASSERT_EQ(started.size(), 1u);
	EXPECT_EQ(started[0].type, NOTIFICATION_DOWNTIMESTART);
	EXPECT_EQ(started[0].author, "admin");
	// The notification carries the downtime's own text, not the longer text of the generated
	// comment.
	EXPECT_EQ(started[0].data, "maintenance");

	advance_to(69);
	EXPECT_EQ(web->scheduled_downtime_depth, 1);
	advance_to(70);
	EXPECT_EQ(web->scheduled_downtime_depth, 0);
	EXPECT_EQ(alerts(), (std::vector<std::string>{host_started, host_stopped}));
	EXPECT_EQ(notifications(), (std::vector<int>{NOTIFICATION_DOWNTIMESTART, NOTIFICATION_DOWNTIMEEND}));
	// Looked up by id, because dt and c point to records that the end of the downtime has removed.
	EXPECT_EQ(find_host_downtime(id), nullptr);
	EXPECT_EQ(comment_list, nullptr);
	// Start and end add three records: 11030, then 11041, which is type 1104 with attribute 1,
	// then 11010.
	EXPECT_EQ(records("broker_downtime_data"), (std::vector<int>{11020, 11000, 11030, 11041, 11010}));
}

TEST_F(Downtime, AServiceDowntimeLogsItsOwnLinesAndComment) {
	// Flexible, with a window of 7200 seconds and a duration of 5400, which the comment gives as 1
	// hour and 30 minutes.
	unsigned long id = schedule(SERVICE_DOWNTIME, "PING", 0, 7200, 0, 0, 5400);
	comment *c = find_service_comment(find_service_downtime(id)->comment_id);
	ASSERT_NE(c, nullptr);
	EXPECT_STREQ(c->service_description, "PING");
	EXPECT_EQ(std::string(c->comment_data),
		  "This service has been scheduled for flexible downtime starting between " + short_time(0) + " and " +
			  short_time(7200) +
			  " and lasting for a period of 1 hours and 30 minutes.  Notifications for the service will "
			  "not be sent out during that time period.");
	// The problem state must be set first, as the pending check starts a flexible downtime only
	// for a service in trouble.
	ping->current_state = STATE_CRITICAL;
	EXPECT_EQ(check_pending_flex_service_downtime(ping), OK);
	// The pending check has merely queued the start; the depth changes when that event runs.
	run_due();
	EXPECT_EQ(ping->scheduled_downtime_depth, 1);
	// The end follows the start at 0 by the duration, well before the window closes at 7200.
	advance_to(5400);
	EXPECT_EQ(alerts(), (std::vector<std::string>{"SERVICE DOWNTIME ALERT: web01;PING;STARTED; Service has entered "
						      "a period of scheduled downtime",
						      "SERVICE DOWNTIME ALERT: web01;PING;STOPPED; Service has exited "
						      "from a period of scheduled downtime"}));
	// 105 and 106 are the service's start and end notifications.
	EXPECT_EQ(notifications(), (std::vector<int>{105, 106}));
	EXPECT_EQ(comment_list, nullptr);
}

// The windows are 10 to 100 and 50 to 200, so the depth goes 0, 1, 2, 1, 0. Alerts and
// notifications belong to the steps between 0 and 1, not to the individual downtimes.
TEST_F(Downtime, TwoOverlappingDowntimesCountTheDepth) {
	schedule(HOST_DOWNTIME, nullptr, 10, 100, 1, 0, 0);
	schedule(HOST_DOWNTIME, nullptr, 50, 200, 1, 0, 0);
	advance_to(10);
	EXPECT_EQ(web->scheduled_downtime_depth, 1);
	advance_to(50);
	EXPECT_EQ(web->scheduled_downtime_depth, 2);
	// Going from 1 to 2 announces nothing new.
	EXPECT_EQ(notifications(), (std::vector<int>{NOTIFICATION_DOWNTIMESTART}));
	advance_to(100);
	EXPECT_EQ(web->scheduled_downtime_depth, 1);
	// Going from 2 to 1 logs no STOPPED line, because the second downtime still covers the host.
	EXPECT_EQ(alerts(), (std::vector<std::string>{host_started}));
	advance_to(200);
	EXPECT_EQ(web->scheduled_downtime_depth, 0);
	EXPECT_EQ(alerts(), (std::vector<std::string>{host_started, host_stopped}));
	EXPECT_EQ(notifications(), (std::vector<int>{NOTIFICATION_DOWNTIMESTART, NOTIFICATION_DOWNTIMEEND}));
	EXPECT_EQ(count_downtimes(), 0u);
	EXPECT_EQ(count_comments(), 0u);
}

TEST_F(Downtime, AFlexibleDowntimeBeginsOnceWithAProblemAndLastsItsDuration) {
	unsigned long id = schedule(HOST_DOWNTIME, nullptr, 0, 3600, 0, 0, 600);
	// A flexible downtime counts as pending from the moment it is scheduled.
	EXPECT_EQ(web->pending_flex_downtime, 1);
	check_pending_flex_host_downtime(web);  // UP: nothing begins
	advance_to(100);
	EXPECT_EQ(web->scheduled_downtime_depth, 0);

	web->current_state = STATE_DOWN;
	// Two problem results before the start event runs: still one start.
	check_pending_flex_host_downtime(web);
	check_pending_flex_host_downtime(web);
	run_due();
	scheduled_downtime *dt = find_host_downtime(id);
	ASSERT_NE(dt, nullptr);
	EXPECT_TRUE(dt->is_in_effect);
	// The real start is kept apart from start_time, which remains the start of the window.
	EXPECT_EQ(dt->flex_downtime_start, T0 + 100);
	EXPECT_EQ(web->scheduled_downtime_depth, 1);
	check_pending_flex_host_downtime(web);  // in effect: nothing more
	run_due();
	EXPECT_EQ(web->scheduled_downtime_depth, 1);

	// Begun at 100 with a duration of 600, it must last until 700; 699 is the last second inside.
	advance_to(699);
	EXPECT_EQ(web->scheduled_downtime_depth, 1);
	advance_to(700);
	EXPECT_EQ(web->scheduled_downtime_depth, 0);
	EXPECT_EQ(web->pending_flex_downtime, 0);
	EXPECT_EQ(find_host_downtime(id), nullptr);
	// The expiry event was queued for one second past the window's end, 3600 + 1.
	advance_to(3601);  // its expiry event finds nothing left to do
	EXPECT_EQ(notifications(), (std::vector<int>{NOTIFICATION_DOWNTIMESTART, NOTIFICATION_DOWNTIMEEND}));
}

TEST_F(Downtime, AFlexibleDowntimeThatNeverBeginsExpiresWithAnEndNotification) {
	unsigned long id = schedule(HOST_DOWNTIME, nullptr, 0, 300, 0, 0, 60);
	// At 300, the last second of the window, the record must still exist; the expiry event runs at
	// 301.
	advance_to(300);
	EXPECT_NE(find_host_downtime(id), nullptr);
	advance_to(301);
	EXPECT_EQ(find_host_downtime(id), nullptr);
	EXPECT_EQ(web->pending_flex_downtime, 0);
	// The end is notified although no start was, while the log stays free of alerts.
	EXPECT_EQ(notifications(), (std::vector<int>{NOTIFICATION_DOWNTIMEEND}));
	EXPECT_TRUE(alerts().empty());
	EXPECT_EQ(count_comments(), 0u);
}

TEST_F(Downtime, CancellingAfterTheExpiryEventRanIsSafe) {
	// Begins near the end of its window and outlasts the expiry event, which the loop frees.
	unsigned long id = schedule(HOST_DOWNTIME, nullptr, 0, 100, 0, 0, 600);
	// Begun at 90, the downtime is due to end at 90 + 600 = 690, but its expiry event runs at 101.
	advance_to(90);
	web->current_state = STATE_DOWN;
	check_pending_flex_host_downtime(web);
	advance_to(101);
	scheduled_downtime *dt = find_host_downtime(id);
	ASSERT_NE(dt, nullptr);
	EXPECT_TRUE(dt->is_in_effect);
	// The loop frees the expiry event after running it, so the downtime must have dropped its
	// pointer; otherwise the cancellation below would remove a freed event.
	EXPECT_EQ(dt->stop_event, nullptr);
	EXPECT_EQ(unschedule_downtime(HOST_DOWNTIME, id), OK);
	EXPECT_EQ(web->scheduled_downtime_depth, 0);
	EXPECT_EQ(web->pending_flex_downtime, 0);
	EXPECT_EQ(alerts().back(),
		  "HOST DOWNTIME ALERT: web01;CANCELLED; Scheduled downtime for host has been cancelled.");
	EXPECT_EQ(notifications(), (std::vector<int>{NOTIFICATION_DOWNTIMESTART, NOTIFICATION_DOWNTIMECANCELLED}));
	// That event was queued for 690 and carries an id instead of a pointer, so it can outlive the
	// record.
	advance_to(700);  // its untracked end event finds no downtime
	EXPECT_EQ(notifications().size(), 2u);
}

// The chain is a, then b triggered by a, then c triggered by b, across two hosts and a service.
TEST_F(Downtime, ATriggeredChainStartsWithItsTriggerAndEndsWithIt) {
	unsigned long a = schedule(HOST_DOWNTIME, nullptr, 10, 1000, 1, 0, 0);
	unsigned long b = schedule(SERVICE_DOWNTIME, "PING", 10, 1000, 1, a, 0);
	// A flexible downtime started by its trigger lasts its own duration from then on.
	unsigned long c = schedule(HOST_DOWNTIME, nullptr, 10, 1000, 0, b, 300, "db01");
	EXPECT_EQ(db->pending_flex_downtime, 1);
	// The flexible downtime c begins here without any call to check_pending_flex_host_downtime():
	// its trigger is enough.
	advance_to(10);
	EXPECT_EQ(web->scheduled_downtime_depth, 1);
	EXPECT_EQ(ping->scheduled_downtime_depth, 1);
	EXPECT_EQ(db->scheduled_downtime_depth, 1);
	EXPECT_EQ(find_host_downtime(c)->flex_downtime_start, T0 + 10);
	// Started at 10 with a duration of 300, c ends at 310, long before its trigger does.
	advance_to(309);
	EXPECT_EQ(db->scheduled_downtime_depth, 1);
	advance_to(310);
	EXPECT_EQ(db->scheduled_downtime_depth, 0);
	EXPECT_EQ(db->pending_flex_downtime, 0);
	EXPECT_EQ(find_host_downtime(c), nullptr);
	// The end of a triggered downtime leaves its trigger running.
	EXPECT_NE(find_service_downtime(b), nullptr);
	advance_to(1000);
	EXPECT_EQ(web->scheduled_downtime_depth, 0);
	EXPECT_EQ(ping->scheduled_downtime_depth, 0);
	EXPECT_EQ(count_downtimes(), 0u);
	EXPECT_EQ(count_comments(), 0u);
	// Running well past the window shows that no event left in the queue logs another line.
	advance_to(2000);
	EXPECT_EQ(alerts(),
		  (std::vector<std::string>{
			  host_started,
			  "SERVICE DOWNTIME ALERT: web01;PING;STARTED; Service has entered a period of scheduled "
			  "downtime",
			  "HOST DOWNTIME ALERT: db01;STARTED; Host has entered a period of scheduled downtime",
			  "HOST DOWNTIME ALERT: db01;STOPPED; Host has exited from a period of scheduled downtime",
			  host_stopped,
			  "SERVICE DOWNTIME ALERT: web01;PING;STOPPED; Service has exited from a period of scheduled "
			  "downtime"}));
}

// The downtimes on PING and HTTP hang on a; the one on db01 has no trigger and must survive.
TEST_F(Downtime, CancellingATriggerCancelsEverythingItTriggers) {
	unsigned long a = schedule(HOST_DOWNTIME, nullptr, 10, 1000, 1, 0, 0);
	schedule(SERVICE_DOWNTIME, "PING", 10, 1000, 1, a, 0);
	schedule(SERVICE_DOWNTIME, "HTTP", 10, 1000, 0, a, 60);
	unsigned long other = schedule(HOST_DOWNTIME, nullptr, 10, 1000, 1, 0, 0, "db01");
	advance_to(10);
	// One generated comment for each of the four downtimes.
	EXPECT_EQ(count_comments(), 4u);
	EXPECT_EQ(unschedule_downtime(HOST_DOWNTIME, a), OK);
	EXPECT_EQ(count_downtimes(), 1u);
	EXPECT_NE(find_host_downtime(other), nullptr);
	EXPECT_EQ(count_comments(), 1u);
	EXPECT_EQ(web->scheduled_downtime_depth, 0);
	EXPECT_EQ(ping->scheduled_downtime_depth, 0);
	EXPECT_EQ(http->scheduled_downtime_depth, 0);
	// The flexible downtime must give back its pending count as well as its depth.
	EXPECT_EQ(http->pending_flex_downtime, 0);
	// The log also holds the STARTED lines, so the CANCELLED lines are counted instead of
	// comparing the whole list; exactly one is expected for each object.
	std::vector<std::string> got = alerts();
	EXPECT_EQ(std::count(got.begin(), got.end(),
			     "HOST DOWNTIME ALERT: web01;CANCELLED; Scheduled downtime for host has been cancelled."),
		  1);
	EXPECT_EQ(std::count(got.begin(), got.end(),
			     "SERVICE DOWNTIME ALERT: web01;PING;CANCELLED; Scheduled downtime for service has been "
			     "cancelled."),
		  1);
	// The id is gone after the first cancellation, so a second one is an error.
	EXPECT_EQ(unschedule_downtime(HOST_DOWNTIME, a), ERROR);
	EXPECT_EQ(unschedule_downtime(SERVICE_DOWNTIME, other), ERROR) << "the type must match";
	// The surviving downtime still ends by its own event at 1000.
	advance_to(2000);
	EXPECT_EQ(db->scheduled_downtime_depth, 0);
}

TEST_F(Downtime, CancellingAWaitingDowntimeRemovesItsEvents) {
	unsigned long fixed = schedule(HOST_DOWNTIME, nullptr, 100, 200, 1, 0, 0);
	unsigned long flex = schedule(HOST_DOWNTIME, nullptr, 0, 200, 0, 0, 50);
	// One start event at 100 for the fixed downtime and one expiry event at 201 for the flexible
	// one.
	EXPECT_EQ(squeue_size(zurize_squeue), 2u);
	EXPECT_EQ(unschedule_downtime(HOST_DOWNTIME, fixed), OK);
	// ANY_DOWNTIME finds the id without naming the type.
	EXPECT_EQ(unschedule_downtime(ANY_DOWNTIME, flex), OK);
	EXPECT_EQ(squeue_size(zurize_squeue), 0u);
	EXPECT_EQ(web->pending_flex_downtime, 0);
	// Neither downtime had begun, so there is nothing to announce as cancelled.
	EXPECT_TRUE(alerts().empty());
	EXPECT_TRUE(notifications().empty());
	EXPECT_EQ(count_comments(), 0u);
}

TEST_F(Downtime, DeletionByFilter) {
	schedule(HOST_DOWNTIME, nullptr, 10, 100, 1, 0, 0, "web01", "patch");
	schedule(SERVICE_DOWNTIME, "PING", 10, 100, 1, 0, 0, "web01", "patch");
	schedule(SERVICE_DOWNTIME, "HTTP", 20, 100, 1, 0, 0, "web01", "other");
	schedule(HOST_DOWNTIME, nullptr, 20, 100, 1, 0, 0, "db01", "patch");
	// Added directly, because schedule() cannot leave out the author and the comment.
	add_host_downtime("db01", T0, nullptr, nullptr, T0 + 20, 0, T0 + 100, 1, 0, 0, 0, 0, 0);
	EXPECT_EQ(count_downtimes(), 5u);

	// With no criterion at all nothing is deleted, instead of everything.
	EXPECT_EQ(delete_downtime_by_hostname_service_description_start_time_comment(nullptr, nullptr, 0, nullptr), 0);
	// Host and service together pick the one PING downtime, leaving four.
	EXPECT_EQ(delete_downtime_by_hostname_service_description_start_time_comment("web01", "PING", 0, nullptr), 1);
	// Three downtimes start at 20, but one has the text "other" and one has none, so a single one
	// matches both criteria.
	EXPECT_EQ(
		delete_downtime_by_hostname_service_description_start_time_comment(nullptr, nullptr, T0 + 20, "patch"),
		1)
		<< "a downtime without comment does not match a comment";
	EXPECT_EQ(count_downtimes(), 3u);
	EXPECT_EQ(delete_downtime_by_hostname_service_description_start_time_comment("web01", nullptr, 0, nullptr), 2)
		<< "a host name alone matches the host's and its services' downtimes";
	EXPECT_EQ(count_downtimes(), 1u);
	// The start time alone now takes the last one, which has no comment.
	EXPECT_EQ(
		delete_downtime_by_hostname_service_description_start_time_comment(nullptr, nullptr, T0 + 20, nullptr),
		1);
	EXPECT_EQ(count_downtimes(), 0u);
}

TEST_F(Downtime, DeletionByCommentAloneTakesHostAndServiceDowntimes) {
	schedule(HOST_DOWNTIME, nullptr, 10, 100, 1, 0, 0, "web01", "patch");
	schedule(SERVICE_DOWNTIME, "PING", 10, 100, 1, 0, 0, "web01", "patch");
	schedule(SERVICE_DOWNTIME, "HTTP", 10, 100, 1, 0, 0, "web01", "patch day");
	// The text must match in full: "patch day" is not taken by "patch".
	EXPECT_EQ(delete_downtime_by_hostname_service_description_start_time_comment(nullptr, nullptr, 0, "patch"), 2);
	ASSERT_EQ(count_downtimes(), 1u);
	EXPECT_STREQ(scheduled_downtime_list->comment, "patch day");
}

TEST_F(Downtime, RefusedDowntimesAreLoggedReportedAndNotAnnounced) {
	// Four rows are refused while being added and log an error; the three rows with an empty line
	// are refused earlier. The first row fails because a flexible downtime needs a duration, the
	// second because its window is empty.
	struct {
		int type;
		const char *host, *svc;
		time_t start, end;
		int fixed;
		unsigned long trigger, duration;
		const char *line;  // empty: refused before adding, debug line only
	} cases[] = {
		{HOST_DOWNTIME, "web01", nullptr, 0, 100, 0, 0, 0,
		 "Error: Failed to add downtime for host 'web01': Bad time spec"},
		{HOST_DOWNTIME, "web01", nullptr, 50, 50, 1, 0, 0, ""},
		{HOST_DOWNTIME, "web01", nullptr, 0, 100, 1, 42, 0,
		 "Error: Failed to add downtime for host 'web01': Triggering downtime not found"},
		{HOST_DOWNTIME, "nosuch", nullptr, 0, 100, 1, 0, 0,
		 "Error: Failed to add downtime for host 'nosuch': No hostname, or host not found"},
		{SERVICE_DOWNTIME, "web01", "NOSUCH", 0, 100, 1, 0, 0,
		 "Error: Failed to add downtime for service 'NOSUCH' on host 'web01': No service_description, or "
		 "service not found"},
		{HOST_DOWNTIME, "web01", nullptr, -100, -10, 1, 0, 0, ""},  // already over
		{SERVICE_DOWNTIME, "web01", nullptr, 0, 100, 1, 0, 0, ""},
	};
	for (auto &c : cases) {
		// A recognisable value shows that a refused call leaves the caller's id untouched.
		unsigned long id = 77;
		EXPECT_EQ(schedule_downtime(c.type, c.host, c.svc, T0, "a", "t", T0 + c.start, T0 + c.end, c.fixed,
					    c.trigger, c.duration, &id),
			  ERROR)
			<< c.line;
		EXPECT_EQ(id, 77u);
		if (*c.line) {
			std::vector<std::string> lines = log_lines();
			ASSERT_FALSE(lines.empty());
			EXPECT_EQ(lines.back(), c.line);
		}
	}
	// Exactly the four rows with a text have logged; the other three added nothing to the main
	// log.
	EXPECT_EQ(log_lines().size(), 4u);
	EXPECT_EQ(count_downtimes(), 0u);
	EXPECT_EQ(count_comments(), 0u);
	EXPECT_TRUE(records("broker_downtime_data").empty());
}

TEST_F(Downtime, NewIdsSkipIdsThatAreTaken) {
	ASSERT_EQ(add_host_downtime("web01", T0, "a", "c", T0, 0, T0 + 100, 1, 0, 0, 1, 0, 0), OK);
	ASSERT_EQ(add_host_downtime("web01", T0, "a", "c", T0, 0, T0 + 100, 1, 0, 0, 2, 0, 0), OK);
	// Puts the counter back behind ids 1 and 2, so the next downtime has to step over both and
	// take 3.
	next_downtime_id = 1;
	EXPECT_EQ(schedule(HOST_DOWNTIME, nullptr, 10, 100, 1, 0, 0), 3u);
	EXPECT_EQ(next_downtime_id, 4u);
	EXPECT_EQ(add_host_downtime("web01", T0, "a", "c", T0, 0, T0 + 100, 1, 0, 0, 3, 0, 0), ERROR)
		<< "an id in use is refused";
}

TEST_F(Downtime, TheMirrorsAdditionsOnlyAdd) {
	// Passes id 40 with is_in_effect set and a start 50 seconds in the past, as for a downtime
	// already running elsewhere.
	ASSERT_EQ(add_service_downtime("web01", "PING", T0, "remote", "rc", T0 - 50, 0, T0 + 50, 1, 0, 100, 40, 1, 0),
		  OK);
	scheduled_downtime *dt = find_service_downtime(40);
	ASSERT_NE(dt, nullptr);
	EXPECT_EQ(dt->is_in_effect, 1);
	EXPECT_EQ(dt->comment_id, 0u);
	// The counter moves past an id given from outside, so later local ids do not collide with it.
	EXPECT_GT(next_downtime_id, 40u);
	EXPECT_EQ(count_comments(), 0u);
	// Without register_downtime() there is no event, and so no change of depth either.
	EXPECT_EQ(squeue_size(zurize_squeue), 0u);
	EXPECT_EQ(ping->scheduled_downtime_depth, 0);
	EXPECT_EQ(records("broker_downtime_data"), (std::vector<int>{11020}));
	// The mirror raises the depth itself; cancelling lowers it again.
	ping->scheduled_downtime_depth = 1;
	EXPECT_EQ(unschedule_downtime(SERVICE_DOWNTIME, 40), OK);
	EXPECT_EQ(ping->scheduled_downtime_depth, 0);
	EXPECT_EQ(alerts(), (std::vector<std::string>{"SERVICE DOWNTIME ALERT: web01;PING;CANCELLED; Scheduled "
						      "downtime for service has been cancelled."}));
}

TEST_F(Downtime, AReloadedDowntimeInEffectStartsAgainWithoutASecondNotification) {
	// The last two arguments say that the downtime is in effect and that its start notification
	// was sent.
	ASSERT_EQ(add_host_downtime("web01", T0 - 100, "admin", "kept", T0 - 100, 0, T0 + 100, 1, 0, 200, 5, 1, 1), OK);
	ASSERT_EQ(register_downtime(HOST_DOWNTIME, 5), OK);
	// Registering clears the flag, so that the start event raises the depth, which is not part of
	// the downtime record.
	EXPECT_EQ(find_host_downtime(5)->is_in_effect, 0);
	run_due();
	EXPECT_EQ(find_host_downtime(5)->is_in_effect, 1);
	EXPECT_EQ(web->scheduled_downtime_depth, 1);
	EXPECT_EQ(alerts(), (std::vector<std::string>{host_started}));
	// The start is logged again but not notified again, because start_notification_sent was set.
	EXPECT_TRUE(notifications().empty());
	advance_to(100);
	EXPECT_EQ(notifications(), (std::vector<int>{NOTIFICATION_DOWNTIMEEND}));
	// The downtime ended at 100, so its id can no longer be registered.
	EXPECT_EQ(register_downtime(HOST_DOWNTIME, 5), ERROR);
}

TEST_F(Downtime, DeferredSortingOrdersByStartWithUntriggeredFirst) {
	// While this is set, additions are left unsorted until sort_downtime() is called.
	defer_downtime_sorting = 1;
	ASSERT_EQ(add_host_downtime("web01", T0, "a", "c", T0 + 30, 0, T0 + 100, 1, 0, 0, 1, 0, 0), OK);
	// Triggered by downtime 1, which starts later; it must come after the untriggered downtimes of
	// the same second.
	ASSERT_EQ(add_host_downtime("web01", T0, "a", "c", T0 + 10, 0, T0 + 100, 1, 1, 0, 2, 0, 0), OK);
	ASSERT_EQ(add_host_downtime("web01", T0, "a", "c", T0 + 10, 0, T0 + 100, 1, 0, 0, 3, 0, 0), OK);
	ASSERT_EQ(add_host_downtime("web01", T0, "a", "c", T0 + 10, 0, T0 + 100, 1, 0, 0, 4, 0, 0), OK);
	EXPECT_EQ(sort_downtime(), OK);
	std::vector<unsigned long> order, back;
	scheduled_downtime *last = nullptr;
	for (scheduled_downtime *dt = scheduled_downtime_list; dt; dt = dt->next) {
		order.push_back(dt->downtime_id);
		last = dt;
	}
	// Walking back from the tail proves that sorting rebuilt the prev links as well as the next
	// links.
	for (scheduled_downtime *dt = last; dt; dt = dt->prev)
		back.push_back(dt->downtime_id);
	EXPECT_EQ(order, (std::vector<unsigned long>{3, 4, 2, 1}));
	EXPECT_EQ(back, (std::vector<unsigned long>{1, 2, 4, 3}));
	// Sorted insertion afterwards keeps the same order.
	ASSERT_EQ(add_host_downtime("web01", T0, "a", "c", T0 + 10, 0, T0 + 100, 1, 0, 0, 5, 0, 0), OK);
	// Downtime 5 starts at 10 without a trigger, so it goes behind 3 and 4 and in front of the
	// triggered 2.
	EXPECT_EQ(scheduled_downtime_list->next->next->downtime_id, 5u);
}

TEST(DowntimeErrors, Texts) {
	EXPECT_STREQ(dt_strerror(DT_ENULL), "NULL pointer");
	EXPECT_STREQ(dt_strerror(DT_EHOST), "No hostname, or host not found");
	EXPECT_STREQ(dt_strerror(DT_ESERVICE), "No service_description, or service not found");
	EXPECT_STREQ(dt_strerror(DT_ETYPE), "Invalid downtime type, or type/data mismatch");
	EXPECT_STREQ(dt_strerror(DT_ETRIGGER), "Triggering downtime not found");
	EXPECT_STREQ(dt_strerror(DT_ETIME), "Bad time spec");
	// A positive errno value gets the system's text, while an unlisted negative code gets a fixed
	// one.
	EXPECT_STREQ(dt_strerror(ENOMEM), strerror(ENOMEM));
	EXPECT_STREQ(dt_strerror(-99), "Unknown error");
}

}  // namespace
