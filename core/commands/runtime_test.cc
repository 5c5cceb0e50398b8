// Run-time changes through the real command lines on a site read by the real readers: the
// scheduling rules of the check switches and interval changes, the broker records of the
// switches, acknowledgements, and passive results through the real result processing.
#include <sentrel/commands.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sentrel/comments.h>
#include <sentrel/nebstructs.h>
#include <sentrel/preflight.h>
#include <sentrel/sretention.h>

#include "engine_testing.h"
#include "neb_listener.h"

namespace {

// One record as the listener heard it. Host and service records fill attr1 with the changed
// attribute and word1 with the object's whole modified word, and leave attr2 and word2 at 0.
// Program records put the host pair in attr1 and word1 and the service pair in attr2 and word2. An
// acknowledgement record carries nothing but its kind.
struct adaptive {
	int kind, type, command_type;
	unsigned long attr1, word1, attr2, word2;
};

class Runtime : public Engine {
protected:
	// Filled by the listener in the order the broker records arrive; a test clears it before a
	// step whose records it wants to index from 0.
	std::vector<adaptive> heard;
	std::unique_ptr<neb_listener> listener;
	host *web = nullptr;
	service *http = nullptr;

	// Builds the site first, then the comment data and the command table that run() depends on.
	// The listener comes last, so records sent during the set-up do not count in a test.
	void SetUp() override {
		Engine::SetUp();
		int w = 0, e = 0;
		ASSERT_EQ(pre_flight_object_check(&w, &e), OK);
		initialize_comment_data();
		registered_commands_init(200);
		register_core_commands();
		// The log assertions on passive results, external commands and soft alerts need these
		// three switches on.
		log_passive_checks = log_external_commands = log_service_retries = 1;
		accept_passive_host_checks = accept_passive_service_checks = TRUE;
		web = find_host("web01");
		http = find_service("web01", "HTTP");
		// The callback captures this and appends to heard, so the listener must not outlive the
		// fixture.
		listener = std::make_unique<neb_listener>(
			std::initializer_list<int>{NEBCALLBACK_ADAPTIVE_PROGRAM_DATA, NEBCALLBACK_ADAPTIVE_HOST_DATA,
						   NEBCALLBACK_ADAPTIVE_SERVICE_DATA, NEBCALLBACK_ACKNOWLEDGEMENT_DATA},
			BROKER_ADAPTIVE_DATA | BROKER_ACKNOWLEDGEMENT_DATA, [this](int kind, void *data) {
				if (kind == NEBCALLBACK_ADAPTIVE_PROGRAM_DATA) {
					auto *d = static_cast<nebstruct_adaptive_program_data *>(data);
					heard.push_back({kind, d->type, d->command_type, d->modified_host_attribute,
							 d->modified_host_attributes, d->modified_service_attribute,
							 d->modified_service_attributes});
				} else if (kind == NEBCALLBACK_ADAPTIVE_HOST_DATA) {
					auto *d = static_cast<nebstruct_adaptive_host_data *>(data);
					heard.push_back({kind, d->type, d->command_type, d->modified_attribute,
							 d->modified_attributes, 0, 0});
				} else if (kind == NEBCALLBACK_ADAPTIVE_SERVICE_DATA) {
					auto *d = static_cast<nebstruct_adaptive_service_data *>(data);
					heard.push_back({kind, d->type, d->command_type, d->modified_attribute,
							 d->modified_attributes, 0, 0});
				} else {
					heard.push_back({kind, 0, 0, 0, 0, 0, 0});
				}
				return 0;
			});
	}
	void TearDown() override {
		// The listener goes first: it stops adding to heard before the commands, comments and
		// engine under it are taken down.
		listener.reset();
		registered_commands_deinit();
		free_comment_data();
		Engine::TearDown();
	}
	// Sends one command line through the external command parser as "[time] line" and returns its
	// result code. A when of 0 means the engine's present time. The parser takes a writable
	// buffer, so the line is built in a local string.
	int run(const std::string &line, time_t when = 0) {
		std::string copy = "[" + std::to_string((long)(when ? when : sl_time())) + "] " + line;
		return process_external_command1(copy.data());
	}
	int count(int kind) const {
		int n = 0;
		for (const adaptive &a : heard)
			n += a.kind == kind;
		return n;
	}
};

const time_t now = engine_testing::kStart;

}  // namespace

// Mend: a host whose interval went to 0 lost its should-be-scheduled flag, so coming back to a
// regular interval must schedule it again, as a service's does.
TEST_F(Runtime, AHostIntervalToZeroAndBackIsScheduledAgain) {
	host *db = find_host("db01");
	// The last check lies 60 seconds back, so the final next_check shows whether scheduling
	// counted from the last check or from now.
	db->last_check = now - 60;
	db->should_be_scheduled = TRUE;
	// db01 already has an interval of 10; setting the same value succeeds but must not mark the
	// attribute as modified.
	ASSERT_EQ(run("CHANGE_NORMAL_HOST_CHECK_INTERVAL;db01;10"), 0);  // unchanged
	EXPECT_EQ(db->modified_attributes & MODATTR_NORMAL_CHECK_INTERVAL, 0u);
	ASSERT_EQ(run("CHANGE_NORMAL_HOST_CHECK_INTERVAL;db01;0"), 0);
	EXPECT_FALSE(db->should_be_scheduled);
	// Clearing the old time makes sure that the value checked below was set by the last command.
	db->next_check = 0;
	ASSERT_EQ(run("CHANGE_NORMAL_HOST_CHECK_INTERVAL;db01;5"), 0);
	EXPECT_TRUE(db->should_be_scheduled);
	ASSERT_NE(db->next_check_event, nullptr);
	// Counted from the last check: with units of 60 seconds this is now - 60 + 300, or now + 240.
	EXPECT_EQ(db->next_check, now - 60 + 5 * interval_length);
	EXPECT_NE(db->modified_attributes & MODATTR_NORMAL_CHECK_INTERVAL, 0u);
}

TEST_F(Runtime, EnablingChecksSchedulesFromTheLastCheckOrFromNow) {
	http->checks_enabled = FALSE;
	// In a hard state the window is the check interval and not the retry interval.
	http->state_type = HARD_STATE;
	http->last_check = now - 10;
	interval_length = 60;
	run("ENABLE_SVC_CHECK;web01;HTTP");
	// The window is 5 units of 60 seconds: now - 10 + 300 gives now + 290.
	EXPECT_EQ(http->next_check, now + 290);
	service *mysql = find_service("db01", "MySQL");
	mysql->checks_enabled = FALSE;
	mysql->state_type = HARD_STATE;
	mysql->check_interval = 5;
	// A last check at 0 is much older than the 300 second window, so last check plus window would
	// be in the past and the count starts from now.
	mysql->last_check = 0;
	run("ENABLE_SVC_CHECK;db01;MySQL");
	EXPECT_EQ(mysql->next_check, now + 300);
	EXPECT_EQ(count(NEBCALLBACK_ADAPTIVE_SERVICE_DATA), 2);

	// An interval of 0: the bit and the flag, but nothing scheduled and nothing announced.
	host *db = find_host("db01");
	db->checks_enabled = FALSE;
	db->check_interval = 0;
	// Drops the two service records above, so that the empty check below speaks for the host
	// command alone.
	heard.clear();
	run("ENABLE_HOST_CHECK;db01");
	EXPECT_TRUE(db->checks_enabled);
	EXPECT_NE(db->modified_attributes & MODATTR_ACTIVE_CHECKS_ENABLED, 0u);
	EXPECT_EQ(db->next_check_event, nullptr);
	EXPECT_TRUE(heard.empty());
}

TEST_F(Runtime, SwitchesAnnounceOnlyRealChanges) {
	run("DISABLE_HOST_NOTIFICATIONS;web01");
	ASSERT_EQ(count(NEBCALLBACK_ADAPTIVE_HOST_DATA), 1);
	EXPECT_EQ(heard[0].attr1, (unsigned long)MODATTR_NOTIFICATIONS_ENABLED);
	// With the word cleared, a repeat that wrongly counted as a change would set the bit again and
	// be seen below.
	web->modified_attributes = 0;
	run("DISABLE_HOST_NOTIFICATIONS;web01");  // already off
	EXPECT_EQ(count(NEBCALLBACK_ADAPTIVE_HOST_DATA), 1);
	EXPECT_EQ(web->modified_attributes, 0u);

	// Program-wide service freshness: the bit in the service word, 0 and the unchanged word in
	// the host position.
	heard.clear();
	// The 4 is only a recognisable value: it must come back untouched as word1 while the service
	// word goes from 0 to the freshness bit.
	modified_host_process_attributes = 4;
	modified_service_process_attributes = 0;
	run("DISABLE_SERVICE_FRESHNESS_CHECKS");
	ASSERT_EQ(heard.size(), 1u);
	EXPECT_EQ(heard[0].type, NEBTYPE_ADAPTIVEPROGRAM_UPDATE);
	// The switch is announced without a command id, unlike the interval change further down.
	EXPECT_EQ(heard[0].command_type, CMD_NONE);
	EXPECT_EQ(heard[0].attr1, 0u);
	EXPECT_EQ(heard[0].word1, 4u);
	EXPECT_EQ(heard[0].attr2, (unsigned long)MODATTR_FRESHNESS_CHECKS_ENABLED);
	EXPECT_EQ(heard[0].word2, (unsigned long)MODATTR_FRESHNESS_CHECKS_ENABLED);

	// The interval commands name themselves in their record.
	heard.clear();
	run("CHANGE_RETRY_SVC_CHECK_INTERVAL;web01;HTTP;3");
	ASSERT_EQ(heard.size(), 1u);
	EXPECT_EQ(heard[0].command_type, CMD_CHANGE_RETRY_SVC_CHECK_INTERVAL);
}

TEST_F(Runtime, AcknowledgementsOfProblemsOnly) {
	web->current_state = STATE_UP;
	// The command is accepted and returns 0 even though the host is up; the effects are what must
	// be missing: no flag, no comment, no record.
	EXPECT_EQ(run("ACKNOWLEDGE_HOST_PROBLEM;web01;1;1;0;admin;nothing to see"), 0);
	EXPECT_FALSE(web->problem_has_been_acknowledged);
	EXPECT_EQ(comment_list, nullptr);
	EXPECT_EQ(count(NEBCALLBACK_ACKNOWLEDGEMENT_DATA), 0);

	web->current_state = STATE_DOWN;
	// The first number, 2, asks for a sticky acknowledgement and the third, 1, for a persistent
	// comment; both are checked below.
	EXPECT_EQ(run("ACKNOWLEDGE_HOST_PROBLEM;web01;2;0;1;admin;on it"), 0);
	EXPECT_TRUE(web->problem_has_been_acknowledged);
	EXPECT_EQ(web->acknowledgement_type, ACKNOWLEDGEMENT_STICKY);
	EXPECT_EQ(count(NEBCALLBACK_ACKNOWLEDGEMENT_DATA), 1);
	ASSERT_NE(comment_list, nullptr);
	EXPECT_EQ(comment_list->entry_type, ACKNOWLEDGEMENT_COMMENT);
	EXPECT_STREQ(comment_list->comment_data, "on it");
	EXPECT_EQ(comment_list->persistent, 1);
	EXPECT_EQ(comment_list->source, COMMENTSOURCE_INTERNAL);
}

TEST_F(Runtime, PassiveResultsReachTheResultProcessing) {
	// Host results: 0 to 2 only, by name or address; services: anything outside 0 to 3 is UNKNOWN.
	EXPECT_EQ(process_passive_host_check(now, "web01", 3, "odd"), ERROR);
	EXPECT_EQ(process_passive_host_check(now, "nosuch", 1, "x"), ERROR);
	EXPECT_EQ(logged("Passive check result was received for host 'nosuch', but the host could not be found!"), 1);
	EXPECT_EQ(process_passive_service_check(now, "web01", "nosuch", 0, "x"), ERROR);
	EXPECT_EQ(logged("Passive check result was received for service 'nosuch' on host 'web01', but the service "
			 "could not be found!"),
		  1);

	// Return code 7 is outside 0 to 3 and becomes 3, UNKNOWN. The text after the bar is
	// performance data and must not show up in plugin_output.
	EXPECT_EQ(run("PROCESS_SERVICE_CHECK_RESULT;web01;HTTP;7;strange|t=1"), 0);
	EXPECT_EQ(http->current_state, STATE_UNKNOWN);
	EXPECT_EQ(http->check_type, CHECK_TYPE_PASSIVE);
	EXPECT_STREQ(http->plugin_output, "strange");
	EXPECT_EQ(logged("PASSIVE SERVICE CHECK: web01;HTTP;3;strange"), 1) << "passive checks are logged";
	// The command itself is logged with the code as it was sent, 7, while the check line above has
	// the corrected 3.
	EXPECT_EQ(
		logged("EXTERNAL COMMAND: PROCESS_SERVICE_CHECK_RESULT;web01;HTTP;7;strange|t=1", NSLOG_PASSIVE_CHECK),
		1);
	EXPECT_EQ(logged("SERVICE ALERT: web01;HTTP;UNKNOWN;SOFT;1;strange"), 1);

	// A result from the future has no latency; one from the past has its age.
	EXPECT_EQ(run("PROCESS_SERVICE_CHECK_RESULT;web01;HTTP;2;later", now + 100), 0);
	// The result is stamped 100 seconds ahead; the negative difference must be reported as 0.
	EXPECT_EQ(http->latency, 0.0);
	EXPECT_EQ(run("PROCESS_SERVICE_CHECK_RESULT;web01;HTTP;2;earlier", now - 5), 0);
	EXPECT_DOUBLE_EQ(http->latency, 5.0);

	web->accept_passive_checks = FALSE;
	// With passive checks off for this host the command fails with -2 and the state stays as it
	// was for the later steps.
	EXPECT_EQ(run("PROCESS_HOST_CHECK_RESULT;web01;1;down"), -2);
	web->accept_passive_checks = TRUE;
	EXPECT_EQ(run("PROCESS_HOST_CHECK_RESULT;10.0.0.9;1;down"), CMD_ERROR_VALIDATION_FAILURE);
	EXPECT_EQ(run("PROCESS_HOST_CHECK_RESULT;web01;1;down"), 0);
	EXPECT_EQ(web->current_state, STATE_DOWN);
	EXPECT_GE(logged("HOST ALERT: web01;DOWN;HARD;1;down"), 1) << "passive host results are hard";
}

TEST_F(Runtime, ShutdownIsQueuedToRunAtOnce) {
	// Compared as a difference, because the engine may have events of its own in the queue.
	const unsigned int before = squeue_size(zurize_squeue);
	ASSERT_EQ(run("SHUTDOWN_PROCESS"), 0);
	ASSERT_EQ(squeue_size(zurize_squeue), before + 1);
	// run_until would end at now + 3600 by itself, so an earlier clock afterwards proves that the
	// shutdown event ended the loop.
	run_until(now + 3600);
	EXPECT_LT(sl_time(), now + 3600) << "the loop stopped at the shutdown, not at the test's own";
}
