// Notification, flapping and event-handler scenarios: a site read by the real readers, results
// handed to the real state machines on the virtual clock, and every contact command and
// handler run by a real `sentrel --worker` process. The commands are scripts that append
// their expanded arguments to a file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <libsentrel/iobroker.h>
#include <site/temp_dir.h>
#include <site/wait.h>

#include <sentrel/checks.h>
#include <sentrel/comments.h>
#include <sentrel/flapping.h>
#include <sentrel/notifications.h>
#include <sentrel/preflight.h>
#include <sentrel/query_handler.h>
#include <sentrel/sehandlers.h>
#include <sentrel/workers.h>

#include "engine_testing.h"
#include "neb_listener.h"

namespace {

// Fixture behind these tests. A test feeds check results or sets object fields, the engine decides
// in this process, and the worker runs the chosen commands, whose lines are read back from the
// notes file. Two clocks are at work: minutes() moves the virtual one that decides what is due,
// while serve_until() waits in real time for the worker.
class Notify : public Engine {
protected:
	std::string notes() const { return (dir / "notes.txt").string(); }

	std::string main_settings() override {
		// interval_length=60 makes the intervals in the objects below count in minutes, which
		// minutes() and the expected times rely on. event_handler_timeout=1 is what cuts off the
		// slow handler's 5 second sleep.
		return "log_notifications=1\nlog_event_handlers=1\nenable_flap_detection=1\nevent_handler_timeout=1\n"
		       "interval_length=60\n";
	}
	std::string extra_objects() override {
		// "$*" joins the arguments with single spaces, so an empty macro at the end of a command
		// line leaves no trace: without an author the line simply ends in "esc=0". Appending keeps
		// the lines of earlier commands.
		std::ofstream(dir / "note.sh") << "printf '%s\\n' \"$*\" >> " << notes() << "\n";
		// Writes to both streams and exits 2, so the log test can tell stdout, stderr and the exit
		// code apart.
		std::ofstream(dir / "fail.sh") << "echo out\necho err >&2\nexit 2\n";
		std::string script = "/bin/sh " + (dir / "note.sh").string();
		// Each service is shaped for one scenario. max_check_attempts 1 makes the first bad result
		// a hard state at once; Fixer has 2 so that it passes through a soft state first. Disk's
		// escalation names bob alone, so the contact in a note line shows whether the escalation
		// applied. Changing an option, interval or threshold here changes the lines and numbers
		// expected further down.
		return "define timeperiod {\n timeperiod_name never\n alias never\n}\n"
		       "define command {\n command_name notify-file\n command_line " +
		       script +
		       " $CONTACTNAME$ $NOTIFICATIONTYPE$ $SERVICEDESC$ $SERVICESTATE$ n=$NOTIFICATIONNUMBER$ "
		       "esc=$NOTIFICATIONISESCALATED$ $NOTIFICATIONAUTHOR$\n}\n"
		       "define command {\n command_name handler\n command_line " +
		       script +
		       " handler $SERVICEDESC$ $SERVICESTATE$ $SERVICESTATETYPE$ $SERVICEATTEMPT$\n}\n"
		       "define command {\n command_name obsessed\n command_line " +
		       script +
		       " $ARG1$ $HOSTNAME$ $SERVICEDESC$ $SERVICESTATE$\n}\n"
		       "define command {\n command_name slow\n command_line /bin/sleep 5\n}\n"
		       "define contact {\n contact_name alice\n service_notification_commands notify-file\n"
		       " host_notification_commands notify-file\n service_notification_options w,u,c,r,f\n"
		       " host_notification_options d,u,r,f\n}\n"
		       "define contact {\n contact_name bob\n service_notification_commands notify-file\n"
		       " host_notification_commands notify-file\n service_notification_options w,u,c,r,f\n"
		       " host_notification_options d,u,r,f\n}\n"
		       "define service {\n use stpl\n host_name web01\n service_description Disk\n contacts alice\n"
		       " max_check_attempts 1\n notification_interval 10\n notification_options w,c,r,f\n}\n"
		       "define serviceescalation {\n host_name web01\n service_description Disk\n first_notification "
		       "2\n"
		       " last_notification 4\n notification_interval 10\n contacts bob\n}\n"
		       "define service {\n use stpl\n host_name web01\n service_description Quiet\n contacts alice\n"
		       " max_check_attempts 1\n notification_options c,r\n}\n"
		       "define service {\n use stpl\n host_name web01\n service_description Night\n contacts alice\n"
		       " max_check_attempts 1\n notification_period never\n}\n"
		       "define service {\n use stpl\n host_name web01\n service_description Flappy\n contacts alice\n"
		       " max_check_attempts 1\n notification_options w,c,r,f\n flap_detection_enabled 1\n"
		       " low_flap_threshold 5\n high_flap_threshold 30\n}\n"
		       "define service {\n use stpl\n host_name web01\n service_description Fixer\n"
		       " max_check_attempts 2\n event_handler handler\n}\n"
		       "define host {\n use tpl\n host_name app01\n contacts alice\n max_check_attempts 1\n}\n"
		       "define host {\n use tpl\n host_name lonely\n check_interval 5\n notification_interval 0\n}\n"
		       "define command {\n command_name fail\n command_line /bin/sh " +
		       (dir / "fail.sh").string() +
		       "\n}\n"
		       "define contact {\n contact_name carol\n alias Caroline\n service_notification_commands fail\n"
		       " host_notification_commands fail\n service_notification_options c\n host_notification_options "
		       "d\n}\n"
		       "define contactgroup {\n contactgroup_name ops\n members alice\n}\n"
		       "define service {\n use stpl\n host_name web01\n service_description Both\n contacts alice\n"
		       " contact_groups ops\n max_check_attempts 1\n}\n"
		       "define service {\n use stpl\n host_name web01\n service_description Bad\n contacts carol\n"
		       " max_check_attempts 1\n}\n"
		       "define service {\n use stpl\n host_name web01\n service_description Stuck\n"
		       " max_check_attempts 1\n event_handler slow\n}\n";
	}

	void SetUp() override {
		Engine::SetUp();
		// A failed ASSERT in the base SetUp returns from that function alone, so this one has to
		// check and stop by itself.
		if (HasFatalFailure())
			return;
		// The pre-flight report is held back and shown only if the check fails.
		testing::internal::CaptureStdout();
		int pf = pre_flight_check();
		std::string said = testing::internal::GetCapturedStdout();
		ASSERT_EQ(OK, pf) << said;
		initialize_comment_data();
		socket_path = (dir / "sentrel.qh").string();
		// The global owns a heap string, so the old one is freed and replaced by a copy of its own
		// rather than by a pointer into socket_path.
		free(qh_socket_path);
		qh_socket_path = strdup(socket_path.c_str());
		ASSERT_EQ(0, qh_init(socket_path.c_str()));
		sentrel_binary_path = (char *)SENTREL_BIN;
		ASSERT_EQ(0, init_workers(1));
		// The worker comes online through the polling in serve_until, not inside init_workers.
		// Waiting here means no test body starts before there is a process to run its commands.
		ASSERT_TRUE(serve_until([] { return wproc_num_workers_online == 1; }));
	}
	void TearDown() override {
		// Undoes SetUp in reverse order: workers, query handler, comments, then the base engine.
		free_worker_memory(WPROC_FORCE);
		qh_deinit(socket_path.c_str());
		free_comment_data();
		Engine::TearDown();
	}

	// Serves the workers' answers until done holds (real time).
	bool serve_until(const std::function<bool()> &done, int timeout_ms = 20000) {
		return site::testing::WaitFor(
			[&] {
				// The poll is what reads the worker's answers. Without it a time-out or a failed
				// command would never reach the log, however long the test waited.
				iobroker_poll(zurize_iobs, 10);
				return done();
			},
			timeout_ms);
	}

	std::vector<std::string> lines() const {
		// Reads the whole file again on every call. Before the first command has run there is no
		// file, and the result is simply empty.
		std::vector<std::string> all;
		std::ifstream in(notes());
		for (std::string l; std::getline(in, l);)
			all.push_back(l);
		return all;
	}
	// Waits until the notes hold n lines and gives them.
	std::vector<std::string> wait_lines(size_t n) {
		EXPECT_TRUE(serve_until([&] { return lines().size() >= n; }))
			<< "have " << lines().size() << ", want " << n;
		// May hold more than n lines, so a test that wants to rule out extra notifications
		// compares the whole vector or its size.
		return lines();
	}

	// One active result for a service of web01, as a worker hands it over.
	void result(const char *description, int code, const char *output = "output") {
		check_result cr;
		init_check_result(&cr);
		cr.object_check_type = SERVICE_CHECK;
		// The strings are heap copies because free_check_result releases them at the end.
		cr.host_name = strdup("web01");
		cr.service_description = strdup(description);
		cr.check_type = CHECK_TYPE_ACTIVE;
		// Start and finish both lie at the current virtual time, so a result is as old as the last
		// minutes() call made it.
		cr.start_time.tv_sec = sl_time();
		cr.finish_time.tv_sec = sl_time();
		cr.return_code = code;
		cr.output = strdup(output);
		process_check_result(&cr);
		free_check_result(&cr);
	}
	// The clock advances in microseconds. The cast comes first so that the product is computed in
	// 64 bits: 36 minutes are 2160000000 microseconds, already too many for a 32-bit int.
	void minutes(int n) { sl_clock_advance((long long)n * 60 * 1000000); }

	std::string socket_path;
};

TEST_F(Notify, ProblemRepeatsEscalationAcknowledgementAndRecovery) {
	service *disk = svc("web01", "Disk");
	ASSERT_NE(nullptr, disk);
	// One attempt is enough for Disk, so this result is a hard problem and notifies at once.
	result("Disk", STATE_CRITICAL);
	EXPECT_EQ(wait_lines(1)[0], "alice PROBLEM Disk CRITICAL n=1 esc=0");
	EXPECT_EQ(1, logged("SERVICE NOTIFICATION: alice;web01;Disk;CRITICAL;notify-file;output",
			    NSLOG_SERVICE_NOTIFICATION));

	// Not yet due: nothing.
	minutes(5);
	result("Disk", STATE_CRITICAL);
	// The counter changes inside process_check_result, so a notification that was held back can be
	// checked here without waiting for a line that never comes.
	EXPECT_EQ(1, disk->current_notification_number);

	// Repeats at the interval; the 2nd to the 4th go to the escalation's contact alone.
	for (int n = 2; n <= 5; n++) {
		// Five of the ten minutes have already passed before the second notification, so that
		// round adds only the other five. The sends fall at minutes 10, 20, 30 and 40.
		minutes(n == 2 ? 5 : 10);
		result("Disk", STATE_CRITICAL);
		std::string who = n <= 4 ? "bob" : "alice";
		EXPECT_EQ(wait_lines((size_t)n)[(size_t)n - 1],
			  who + " PROBLEM Disk CRITICAL n=" + std::to_string(n) + " esc=" + (n <= 4 ? "1" : "0"));
	}

	// Acknowledged: its notification names the author, then the repeats stop.
	disk->problem_has_been_acknowledged = TRUE;
	ASSERT_EQ(OK, service_notification(disk, NOTIFICATION_ACKNOWLEDGEMENT, (char *)"bob", (char *)"on it", 0));
	// An acknowledgement does not raise the number, so it stays 5. That is past the escalation's
	// last notification, 4, and the line goes to alice.
	EXPECT_EQ(wait_lines(6)[5], "alice ACKNOWLEDGEMENT Disk CRITICAL n=5 esc=0 bob");
	EXPECT_EQ(1, logged("SERVICE NOTIFICATION: alice;web01;Disk;ACKNOWLEDGEMENT "
			    "(CRITICAL);notify-file;output;bob;on it"));
	// Three more intervals pass, each of which would have sent a repeat without the
	// acknowledgement.
	for (int i = 0; i < 3; i++) {
		minutes(10);
		result("Disk", STATE_CRITICAL);
	}
	EXPECT_EQ(5, disk->current_notification_number);

	// Recovery, counted against the 5th problem notification: the normal contact.
	minutes(1);
	result("Disk", STATE_OK);
	std::vector<std::string> all = wait_lines(7);
	EXPECT_EQ(all[6], "alice RECOVERY Disk OK n=6 esc=0");
	// A further OK result long after the recovery adds nothing: the count stays at seven lines.
	minutes(30);
	result("Disk", STATE_OK);
	EXPECT_EQ(7u, wait_lines(7).size());
}

TEST_F(Notify, OptionsAndPeriodsBlock) {
	// Quiet takes no warnings; Night's period has no time at all.
	result("Quiet", STATE_WARNING);
	// Critical passes Night's options, so its empty notification period is the one thing that can
	// hold this back.
	result("Night", STATE_CRITICAL);
	EXPECT_EQ(0, svc("web01", "Quiet")->current_notification_number);
	EXPECT_EQ(0, svc("web01", "Night")->current_notification_number);
	// With no valid time to be found, the next notification is put 31536000 seconds ahead instead
	// of being left at its old value.
	EXPECT_EQ(sl_time() + 31536000, svc("web01", "Night")->next_notification);
	// A notification that does go out afterwards is the only line.
	result("Quiet", STATE_CRITICAL);
	EXPECT_EQ(wait_lines(1), (std::vector<std::string>{"alice PROBLEM Quiet CRITICAL n=1 esc=0"}));
	EXPECT_EQ(0, logged("SERVICE NOTIFICATION: alice;web01;Night"));
}

TEST_F(Notify, FlappingStartsAtTheSixthChangeAndStops) {
	service *s = svc("web01", "Flappy");
	// Each change is told (problem or recovery) until flapping starts at the sixth.
	const std::vector<std::string> told_before = {
		"alice PROBLEM Flappy CRITICAL n=1 esc=0", "alice RECOVERY Flappy OK n=2 esc=0",
		"alice PROBLEM Flappy CRITICAL n=1 esc=0", "alice RECOVERY Flappy OK n=2 esc=0",
		"alice PROBLEM Flappy CRITICAL n=1 esc=0"};
	for (int change = 1; change <= 6; change++) {
		minutes(1);
		// Odd changes go to CRITICAL and even ones to OK, so the sixth is a recovery. A recovery
		// is n=2 and resets the count, which is why each new problem is n=1 again.
		result("Flappy", change % 2 ? STATE_CRITICAL : STATE_OK);
		EXPECT_EQ(change == 6, s->is_flapping) << "after change " << change;
		if (change < 6) {
			EXPECT_EQ(wait_lines((size_t)change)[(size_t)change - 1], told_before[(size_t)change - 1]);
		}
	}
	// Newer changes weigh more than older ones. Spread evenly over the 20 possible changes, six
	// would give 6 × 5 = 30%; as the latest six they give 35.5%.
	EXPECT_EQ(1, logged("SERVICE FLAPPING ALERT: web01;Flappy;STARTED; Service appears to have started flapping "
			    "(35.5% change >= 30.0% threshold)",
			    NSLOG_RUNTIME_WARNING));
	// Kept in a local because the service's own id goes back to 0 when flapping stops, and the
	// test must still look for the deleted comment by its old id.
	unsigned long comment_id = s->flapping_comment_id;
	ASSERT_NE(0u, comment_id);
	comment *c = find_service_comment(comment_id);
	ASSERT_NE(nullptr, c);
	EXPECT_EQ(FLAPPING_COMMENT, c->entry_type);
	// The start is told in place of the recovery, which flapping holds back.
	EXPECT_EQ(wait_lines(6)[5], "alice FLAPPINGSTART Flappy OK n=1 esc=0");

	// Stable results push the changes out of the history until flapping ends.
	for (int i = 0; i < 30 && s->is_flapping; i++) {
		minutes(1);
		result("Flappy", STATE_OK);
	}
	EXPECT_FALSE(s->is_flapping);
	// The text ends before the percentage, so the exact value at the stop is not pinned. The next
	// check matches the rest of the message from the middle of the line.
	EXPECT_EQ(1,
		  logged("SERVICE FLAPPING ALERT: web01;Flappy;STOPPED; Service appears to have stopped flapping ("));
	EXPECT_EQ(1, logged("% change < 5.0% threshold)", NSLOG_INFO_MESSAGE));
	EXPECT_EQ(0u, s->flapping_comment_id);
	EXPECT_EQ(nullptr, find_service_comment(comment_id));
	// The number is 0 by now, whereas the start message still carried the 1 of the fifth change's
	// problem.
	EXPECT_EQ(wait_lines(7)[6], "alice FLAPPINGSTOP Flappy OK n=0 esc=0");
}

TEST_F(Notify, EventHandlersOnSoftAndHardChangesAndATimeOut) {
	result("Fixer", STATE_CRITICAL);  // soft, attempt 1
	EXPECT_EQ(wait_lines(1), (std::vector<std::string>{"handler Fixer CRITICAL SOFT 1"}));
	result("Fixer", STATE_CRITICAL);  // hard, attempt 2
	EXPECT_EQ(wait_lines(2)[1], "handler Fixer CRITICAL HARD 2");
	EXPECT_EQ(1, logged("SERVICE EVENT HANDLER: web01;Fixer;CRITICAL;SOFT;1;handler", NSLOG_EVENT_HANDLER));
	EXPECT_EQ(1, logged("SERVICE EVENT HANDLER: web01;Fixer;CRITICAL;HARD;2;handler", NSLOG_EVENT_HANDLER));

	// The handler sleeps 5 seconds against a limit of 1. The warning depends on the worker's
	// answer, so it has to be polled for rather than checked straight after the result.
	result("Stuck", STATE_CRITICAL);
	EXPECT_TRUE(
		serve_until([&] { return logged("Warning: Service handler command '/bin/sleep 5' timed out") == 1; }));
}

// Flapping held a problem's recovery back and stops on the recovery result: the held-back
// recovery goes out once, and the state machine's own recovery of that result is not sent
// again.
TEST_F(Notify, ARecoveryHeldBackByFlappingIsToldOnce) {
	service *disk = svc("web01", "Disk");
	// Sets up by hand the moment after an OK result during flapping: one problem notification was
	// sent, for CRITICAL, and its recovery is still owed.
	disk->current_state = STATE_OK;
	disk->state_type = HARD_STATE;
	disk->current_notification_number = 1;
	disk->notified_on = OPT_CRITICAL;
	disk->is_flapping = TRUE;
	disk->check_flapping_recovery_notification = TRUE;
	// 3.0% lies below the low threshold of 5.0%, so flapping ends here, and the owed recovery goes
	// out along with the stop message.
	clear_service_flap(disk, 3.0, 30.0, 5.0);
	ASSERT_EQ(OK, service_notification(disk, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE));
	// The recovery raised the number from 1 to 2; a second one would have made it 3.
	EXPECT_EQ(2, disk->current_notification_number);
	std::vector<std::string> told = wait_lines(2);
	// The two commands run independently and may append in either order, so the lines are sorted
	// before they are compared.
	std::sort(told.begin(), told.end());
	EXPECT_EQ(told, (std::vector<std::string>{"alice FLAPPINGSTOP Disk OK n=1 esc=0",
						  "alice RECOVERY Disk OK n=2 esc=0"}));
}

// A host without services that never re-notifies still waits a check window between the
// states it records without a check of its own.
TEST_F(Notify, AHostWithoutServicesOrRenotificationWaitsItsCheckWindow) {
	host *h = find_host("lonely");
	ASSERT_NE(nullptr, h);
	ASSERT_EQ(0, h->total_services);
	// The third argument tells whether the state comes from an actual check. It is FALSE here, so
	// the waiting time applies once a first state has been recorded.
	check_for_host_flapping(h, FALSE, FALSE, TRUE);
	EXPECT_EQ(1, h->state_history_index);
	minutes(1);
	check_for_host_flapping(h, FALSE, FALSE, TRUE);
	// One minute is inside the host's check_interval of 5, so nothing is recorded and the index
	// stays.
	EXPECT_EQ(1, h->state_history_index);
	minutes(5);
	check_for_host_flapping(h, FALSE, FALSE, TRUE);
	// Six minutes have passed since the recorded state, more than the window of 5, so this one is
	// taken.
	EXPECT_EQ(2, h->state_history_index);
	check_for_host_flapping(h, FALSE, TRUE, TRUE);  // an actual check always records
	EXPECT_EQ(3, h->state_history_index);
}

// The object tests of a service notification, first failing test wins.
TEST_F(Notify, ServiceViabilityRules) {
	service *disk = svc("web01", "Disk");
	host *web = find_host("web01");
	struct Case {
		const char *name;
		std::function<void()> change;
		int type, options, want;
	};
	// The virtual clock stands still in this test, so this value stays the current time for all
	// rows and limits can be tested to the second.
	const time_t now = sl_time();
	// Each row starts from the same sendable problem: hard CRITICAL, last OK an hour ago, nothing
	// sent yet, host up. The change then touches just the fields its rule needs, so a failure
	// names the rule. The downtime row needs no change because Disk's options w,c,r,f do not
	// include downtime.
	const Case cases[] = {
		{"hard problem", [] {}, NOTIFICATION_NORMAL, 0, OK},
		{"soft", [&] { disk->state_type = SOFT_STATE; }, NOTIFICATION_NORMAL, 0, ERROR},
		{"acknowledged", [&] { disk->problem_has_been_acknowledged = TRUE; }, NOTIFICATION_NORMAL, 0, ERROR},
		{"flapping", [&] { disk->is_flapping = TRUE; }, NOTIFICATION_NORMAL, 0, ERROR},
		{"all off", [&] { enable_notifications = FALSE; }, NOTIFICATION_NORMAL, 0, ERROR},
		{"forced while all off", [&] { enable_notifications = FALSE; }, NOTIFICATION_NORMAL,
		 NOTIFICATION_OPTION_FORCED, OK},
		{"first delay not over",
		 [&] {
			 disk->first_notification_delay = 5;
			 // A delay of 5 is 5 × 60 = 300 seconds. At 299 it still blocks; the next row shows
			 // that exactly 300 is enough.
			 disk->last_time_ok = now - 299;
		 },
		 NOTIFICATION_NORMAL, 0, ERROR},
		{"first delay over",
		 [&] {
			 disk->first_notification_delay = 5;
			 disk->last_time_ok = now - 300;
		 },
		 NOTIFICATION_NORMAL, 0, OK},
		{"repeat not due",
		 [&] {
			 disk->current_notification_number = 1;
			 disk->next_notification = now + 1;
		 },
		 NOTIFICATION_NORMAL, 0, ERROR},
		{"volatile repeats at once",
		 [&] {
			 disk->current_notification_number = 1;
			 // Not due for another second, as in the row "repeat not due"; being volatile is what
			 // lets this one through.
			 disk->next_notification = now + 1;
			 disk->is_volatile = 1;
		 },
		 NOTIFICATION_NORMAL, 0, OK},
		{"no more",
		 [&] {
			 disk->current_notification_number = 1;
			 disk->no_more_notifications = 1;
		 },
		 NOTIFICATION_NORMAL, 0, ERROR},
		{"host down", [&] { web->current_state = STATE_DOWN; }, NOTIFICATION_NORMAL, 0, ERROR},
		{"recovery never notified", [&] { disk->current_state = STATE_OK; }, NOTIFICATION_NORMAL, 0, ERROR},
		{"recovery",
		 [&] {
			 disk->current_state = STATE_OK;
			 // Differs from the row before only here: a recovery needs a state that was notified
			 // earlier.
			 disk->notified_on = OPT_CRITICAL;
		 },
		 NOTIFICATION_NORMAL, 0, OK},
		{"acknowledgement of OK", [&] { disk->current_state = STATE_OK; }, NOTIFICATION_ACKNOWLEDGEMENT, 0,
		 ERROR},
		{"acknowledgement", [] {}, NOTIFICATION_ACKNOWLEDGEMENT, 0, OK},
		{"flapping start", [] {}, NOTIFICATION_FLAPPINGSTART, 0, OK},
		{"flapping in host downtime", [&] { web->scheduled_downtime_depth = 1; }, NOTIFICATION_FLAPPINGSTART, 0,
		 ERROR},
		{"downtime without its option", [] {}, NOTIFICATION_DOWNTIMESTART, 0, ERROR},
		{"custom in host downtime", [&] { web->scheduled_downtime_depth = 1; }, NOTIFICATION_CUSTOM, 0, ERROR},
		{"service off", [&] { disk->notifications_enabled = FALSE; }, NOTIFICATION_CUSTOM, 0, ERROR},
	};
	for (const Case &c : cases) {
		// The rows change shared objects and a global, so all of it is set back before each one. A
		// new row that touches another field needs that field reset here too, or it will leak into
		// the rows after it.
		enable_notifications = TRUE;
		disk->current_state = STATE_CRITICAL;
		disk->state_type = HARD_STATE;
		disk->problem_has_been_acknowledged = disk->is_flapping = disk->is_volatile = 0;
		disk->current_notification_number = disk->no_more_notifications = 0;
		disk->notified_on = 0;
		disk->next_notification = 0;
		disk->first_notification_delay = 0;
		disk->last_time_ok = now - 3600;
		disk->notifications_enabled = TRUE;
		web->current_state = STATE_UP;
		web->scheduled_downtime_depth = 0;
		c.change();
		EXPECT_EQ(c.want, check_service_notification_viability(disk, c.type, c.options)) << c.name;
	}
	// This switch is a process-wide global, so it is left on for whatever runs next.
	enable_notifications = TRUE;
	web->current_state = STATE_UP;
	web->scheduled_downtime_depth = 0;
}

// An escalation from the 2nd to the 4th notification, and what it does to the interval.
TEST_F(Notify, EscalationRangeAndInterval) {
	service *disk = svc("web01", "Disk");
	// Disk has a single escalation, so the head of the list is the one defined for notifications 2
	// to 4.
	serviceescalation *se = (serviceescalation *)disk->escalation_list->object_ptr;
	disk->current_state = STATE_CRITICAL;
	for (int n = 1; n <= 5; n++) {
		disk->current_notification_number = n;
		EXPECT_EQ(n >= 2 && n <= 4, is_valid_escalation_for_service_notification(disk, se, 0)) << n;
	}
	// The loop left the number at 5, outside the range; the broadcast option makes the escalation
	// valid all the same.
	EXPECT_TRUE(is_valid_escalation_for_service_notification(disk, se, NOTIFICATION_OPTION_BROADCAST));
	// A recovery counts against the problem notification before it.
	disk->current_state = STATE_OK;
	// In an OK state 5 is judged as 4, the last one in range, and 6 as 5, just past it.
	disk->current_notification_number = 5;
	EXPECT_TRUE(is_valid_escalation_for_service_notification(disk, se, 0));
	disk->current_notification_number = 6;
	EXPECT_FALSE(is_valid_escalation_for_service_notification(disk, se, 0));

	// Interval: the escalation's when it applies; 0 means one notification and no more.
	disk->current_state = STATE_CRITICAL;
	// Number 3 is within 2 to 4, so the escalation's interval of 4 wins over the service's 10:
	// 1000 + 240 = 1240.
	disk->current_notification_number = 3;
	se->notification_interval = 4;
	EXPECT_EQ(1000 + 4 * 60, get_next_service_notification_time(disk, 1000));
	EXPECT_EQ(0, disk->no_more_notifications);
	se->notification_interval = 0;
	// The time comes back unchanged; what stops the repeats is the no_more_notifications flag set
	// by the same call.
	EXPECT_EQ(1000, get_next_service_notification_time(disk, 1000));
	EXPECT_EQ(1, disk->no_more_notifications);
	// Outside the escalation the service's own interval counts again, 1000 + 600 = 1600, and the
	// call also clears the flag that the previous one set.
	disk->current_notification_number = 1;
	EXPECT_EQ(1000 + 10 * 60, get_next_service_notification_time(disk, 1000));
	EXPECT_EQ(0, disk->no_more_notifications);
}

// Contacts: a recovery needs a state the contact was told about; a contact listed directly
// and through a group is told once; authors are found by name or alias.
TEST_F(Notify, ContactsRecoveriesAndAuthors) {
	service *disk = svc("web01", "Disk");
	contact *alice = find_contact("alice");
	disk->current_state = STATE_OK;
	// Alice takes critical and recovery here but no warnings. A recovery after WARNING is
	// therefore refused, as she never heard of that problem, while one after CRITICAL passes.
	alice->service_notification_options = OPT_CRITICAL | OPT_RECOVERY;
	disk->notified_on = OPT_WARNING;
	EXPECT_EQ(ERROR, check_contact_service_notification_viability(alice, disk, NOTIFICATION_NORMAL, 0));
	disk->notified_on = OPT_CRITICAL;
	EXPECT_EQ(OK, check_contact_service_notification_viability(alice, disk, NOTIFICATION_NORMAL, 0));
	// Gives alice back the options from her definition before a real result is sent to her.
	alice->service_notification_options = OPT_WARNING | OPT_UNKNOWN | OPT_CRITICAL | OPT_RECOVERY | OPT_FLAPPING;

	EXPECT_EQ(find_contact("carol"), find_contact_by_name_or_alias("carol"));
	EXPECT_EQ(find_contact("carol"), find_contact_by_name_or_alias("Caroline"));
	EXPECT_EQ(nullptr, find_contact_by_name_or_alias("nobody"));
	EXPECT_EQ(nullptr, find_contact_by_name_or_alias(nullptr));

	result("Both", STATE_CRITICAL);
	EXPECT_EQ(wait_lines(1), (std::vector<std::string>{"alice PROBLEM Both CRITICAL n=1 esc=0"}));
	// The list of contacts built for a notification is empty again once it has been sent.
	EXPECT_EQ(nullptr, notification_list);
}

// A contact command that fails is logged with its exit code and both outputs; it still
// counts as notified.
TEST_F(Notify, AFailingContactCommandIsLogged) {
	result("Bad", STATE_CRITICAL);
	// The number goes up as soon as the command is handed over, before the worker reports that it
	// failed.
	EXPECT_EQ(1, svc("web01", "Bad")->current_notification_number);
	EXPECT_TRUE(serve_until([&] {
		return logged("Warning: Notification command for contact 'carol' about service 'web01;Bad' exited with "
			      "exit code 2. stdout: 'out\n', stderr: 'err\n'") == 1;
	})) << [&] {
		// gtest evaluates the streamed part only when the expectation fails, so the captured log
		// is put together just for that case.
		std::string all;
		for (const engine_testing::log_line &l : engine_testing::captured())
			all += l.text;
		return all;
	}();
}

// With handlers off the state change is still announced, and nothing runs.
TEST_F(Notify, HandlersOffStillAnnounceTheStateChange) {
	enable_event_handlers = FALSE;
	service *fixer = svc("web01", "Fixer");
	EXPECT_EQ(OK, handle_service_event(fixer));
	EXPECT_EQ(0, logged("SERVICE EVENT HANDLER:"));
	// Puts the global switch back, so the null calls below are refused for their arguments and not
	// because handlers are off.
	enable_event_handlers = TRUE;
	EXPECT_EQ(ERROR, handle_service_event(nullptr));
	EXPECT_EQ(ERROR, run_service_event_handler(nullptr, svc("web01", "Disk")));
}

TEST_F(Notify, HostProblemAndRecovery) {
	host *app = find_host("app01");
	// result() serves services only, so the host's state is set directly and the notification is
	// called by hand.
	app->current_state = STATE_DOWN;
	app->state_type = HARD_STATE;
	app->last_time_up = sl_time() - 60;
	// The host owns its output string, so the old one is freed before a heap copy takes its place.
	free(app->plugin_output);
	app->plugin_output = strdup("no ping");
	ASSERT_EQ(OK, host_notification(app, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE));
	// (the command's service macros have no service here)
	auto told = [&](size_t n) {
		std::string l = wait_lines(n)[n - 1];
		// Cuts out what the two service macros leave behind: "alice PROBLEM $ $ n=1 esc=0" becomes
		// "alice PROBLEM n=1 esc=0".
		size_t services = l.find(" $ $");
		return services == std::string::npos ? l : l.erase(services, 4);
	};
	EXPECT_EQ(told(1), "alice PROBLEM n=1 esc=0");
	EXPECT_EQ(1, logged("HOST NOTIFICATION: alice;app01;DOWN;notify-file;no ping", NSLOG_HOST_NOTIFICATION));
	EXPECT_EQ(OPT_DOWN, app->notified_on);
	EXPECT_EQ(sl_time() + (time_t)(app->notification_interval * 60), app->next_notification);
	app->current_state = STATE_UP;
	ASSERT_EQ(OK, host_notification(app, NOTIFICATION_CUSTOM, (char *)"carol", (char *)"all fine", 0));
	// Carol is merely the author; the host's contact is still alice. A custom notification keeps
	// the number at 1, so the recovery after it is n=2.
	EXPECT_EQ(told(2), "alice CUSTOM n=1 esc=0 carol");
	EXPECT_EQ(1, logged("HOST NOTIFICATION: alice;app01;CUSTOM (UP);notify-file;no ping;carol;all fine"));
	ASSERT_EQ(OK, host_notification(app, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE));
	EXPECT_EQ(told(3), "alice RECOVERY n=2 esc=0");
}

// Modules: 207 at the notification's start cancels it; 206 at a contact's start counts the
// contact as notified without running its commands; 206 at a handler's start runs nothing
// and sends no end record.
TEST_F(Notify, ModulesTakeOverOrCancel) {
	// The listener captures these by reference, so the test changes what the module answers simply
	// by assigning between calls. 0 lets the engine carry on.
	int answer_600 = 0, answer_602 = 0, answer_500 = 0;
	neb_listener ear({NEBCALLBACK_NOTIFICATION_DATA, NEBCALLBACK_CONTACT_NOTIFICATION_DATA,
			  NEBCALLBACK_CONTACT_NOTIFICATION_METHOD_DATA, NEBCALLBACK_EVENT_HANDLER_DATA},
			 BROKER_NOTIFICATIONS | BROKER_EVENT_HANDLERS, [&](int, void *record) {
				 // The records differ by callback, but the type is read through one struct for all
				 // of them. This relies on type lying at the same place in each; adding a callback
				 // needs the same layout.
				 int type = ((nebstruct_process_data *)record)->type;
				 return type == NEBTYPE_NOTIFICATION_START          ? answer_600
					: type == NEBTYPE_CONTACTNOTIFICATION_START ? answer_602
					: type == NEBTYPE_EVENTHANDLER_START        ? answer_500
										    : 0;
			 });
	// Counts over the whole test and not since the last step, so the expected numbers add up from
	// block to block.
	auto heard = [&](int type) {
		int n = 0;
		for (const neb_listener::heard &h : ear.records)
			n += h.type == type;
		return n;
	};
	service *disk = svc("web01", "Disk");
	disk->current_state = STATE_CRITICAL;
	disk->state_type = HARD_STATE;
	disk->last_time_ok = sl_time() - 60;

	answer_600 = NEBERROR_CALLBACKCANCEL;
	EXPECT_EQ(ERROR, service_notification(disk, NOTIFICATION_NORMAL, nullptr, nullptr, 0));
	// Cancelled at the start: no number is used up and no end record follows.
	EXPECT_EQ(0, disk->current_notification_number);
	EXPECT_EQ(0, heard(NEBTYPE_NOTIFICATION_END));

	answer_600 = 0;
	answer_602 = NEBERROR_CALLBACKOVERRIDE;
	EXPECT_EQ(OK, service_notification(disk, NOTIFICATION_NORMAL, nullptr, nullptr, 0));
	EXPECT_EQ(1, disk->current_notification_number);  // counted as told
	// The contact's commands never start and its own end record is missing, yet the notification
	// as a whole still ends normally.
	EXPECT_EQ(0, heard(NEBTYPE_CONTACTNOTIFICATIONMETHOD_START));
	EXPECT_EQ(0, heard(NEBTYPE_CONTACTNOTIFICATION_END));
	EXPECT_EQ(1, heard(NEBTYPE_NOTIFICATION_END));

	answer_500 = NEBERROR_CALLBACKOVERRIDE;
	service *fixer = svc("web01", "Fixer");
	fixer->current_state = STATE_CRITICAL;
	// Taking over counts as success: the start is announced, nothing runs and no end follows.
	EXPECT_EQ(OK, handle_service_event(fixer));
	EXPECT_EQ(1, heard(NEBTYPE_EVENTHANDLER_START));
	EXPECT_EQ(0, heard(NEBTYPE_EVENTHANDLER_END));
	answer_500 = 0;
	EXPECT_EQ(OK, handle_service_event(fixer));
	EXPECT_EQ(1, heard(NEBTYPE_EVENTHANDLER_END));
	// This is the sole line in the file, which shows that the cancelled and overridden steps above
	// ran no command. Fixer never received a result, hence its initial HARD state and attempt 1.
	EXPECT_EQ(wait_lines(1), (std::vector<std::string>{"handler Fixer CRITICAL HARD 1"}));
}

// The global handler runs before the object's own; every result is handed on by the
// obsessive commands.
class NotifyObsessive : public Notify {
protected:
	std::string main_settings() override {
		// Adds to the base settings instead of replacing them. The word after "!" becomes $ARG1$,
		// the first word of the note line, so one command serves four roles and its lines can
		// still be told apart.
		return Notify::main_settings() +
		       "global_service_event_handler=obsessed!global\nglobal_host_event_handler=obsessed!hostglobal\n"
		       "obsess_over_services=1\nocsp_command=obsessed!ocsp\nobsess_over_hosts=1\n"
		       "ochp_command=obsessed!ochp\n";
	}
};

TEST_F(NotifyObsessive, GlobalHandlersAndObsessiveCommands) {
	result("Fixer", STATE_CRITICAL);
	std::vector<std::string> told = wait_lines(3);
	// Three commands are started for one result and may finish in any order; sorting makes the
	// comparison independent of that.
	std::sort(told.begin(), told.end());
	EXPECT_EQ(told, (std::vector<std::string>{"global web01 Fixer CRITICAL", "handler Fixer CRITICAL SOFT 1",
						  "ocsp web01 Fixer CRITICAL"}));
	EXPECT_EQ(1, logged("GLOBAL SERVICE EVENT HANDLER: web01;Fixer;CRITICAL;SOFT;1;obsessed!global"));
	EXPECT_EQ(OK, obsessive_compulsive_host_check_processor(find_host("db01")));
	// Only the start is compared, because the service macros that follow have no service to expand
	// for a host.
	EXPECT_EQ(wait_lines(4)[3].substr(0, 10), "ochp db01 ");
	EXPECT_EQ(OK, handle_host_event(find_host("db01")));
	EXPECT_EQ(wait_lines(5)[4].substr(0, 16), "hostglobal db01 ");
	EXPECT_EQ(1, logged("GLOBAL HOST EVENT HANDLER: db01;UP;HARD;1;obsessed!hostglobal"));
}

TEST(FlappingPct, AlternatingAndSingleChanges) {
	int history[MAX_STATE_HISTORY_ENTRIES] = {};
	for (int i = 0; i < MAX_STATE_HISTORY_ENTRIES; i++)
		history[i] = i % 2 ? STATE_CRITICAL : STATE_OK;
	// Neighbouring entries always differ, so all 20 possible changes count and their weights add
	// up to 100%.
	EXPECT_DOUBLE_EQ(100.0, flapping_pct(history, 0));
	int one[MAX_STATE_HISTORY_ENTRIES] = {};
	one[20] = STATE_CRITICAL;  // the newest entry, with the oldest at index 0
	// One change out of 20 would be 5% if all weighed the same. The newest counts 1.25 times as
	// much, giving 6.25%.
	EXPECT_DOUBLE_EQ(6.25, flapping_pct(one, 0));
}

}  // namespace
