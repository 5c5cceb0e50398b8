// Retention file: a round trip of every retained value through a fresh model, the rules
// that decide what comes back, and failures that leave the old file whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <regex>
#include <string>

#include <libsentrel/squeue.h>

#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/commands.h>
#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/macros.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/notifications.h>
#include <sentrel/sretention.h>
#include <sentrel/statusdata.h>

#include "files_testing.h"
#include "neb_listener.h"

namespace {

using files_testing::kStart;
using files_testing::slurp;

std::string without_created(const std::string &text) {
	return std::regex_replace(text, std::regex("\n\t?created=[0-9]+\n"), "\ncreated=T\n");
}

class Retention : public files_testing::Site {
protected:
	void SetUp() override {
		Site::SetUp();
		objects_text = std::string(object_load::base) + files_testing::site;
		initialize_retention_data(nullptr);
	}
	void TearDown() override {
		cleanup_retention_data();
		Site::TearDown();
	}

	// A stop and a start: the model, comments, downtimes and queue made anew from the
	// configuration (optionally changed), then the retention file read.
	int restart(const std::string &objects = "", const std::string &more_settings = "") {
		cleanup_retention_data();
		free_comment_data();
		free_downtime_data();
		drop_event_queue();
		EXPECT_EQ(OK, load(objects.empty() ? objects_text : objects, settings() + more_settings)) << out;
		verify_config = FALSE;
		init_event_queue();
		initialize_comment_data();
		initialize_downtime_data();
		initialize_retention_data(nullptr);
		fflush(stdout);
		testing::internal::CaptureStdout();
		int result = read_initial_state_information();
		fflush(stdout);
		console = testing::internal::GetCapturedStdout();
		return result;
	}

	std::string objects_text, console;
};

// Everything the writer puts in the file comes back: the file written after a restart is the
// file written before it, and the status file agrees as well.
TEST_F(Retention, EveryRetainedValueComesBackAfterARestart) {
	// Downtimes come back with new comments of their own (see the comment test).
	fill_state(false);
	host *h = find_host("web01");
	h->notifications_enabled = 1;
	pre_modify_host_attribute(h, MODATTR_NOTIFICATIONS_ENABLED);
	h->notifications_enabled = 0;  // configured on
	h->obsess = 0;
	h->modified_attributes |= MODATTR_NOTIFICATIONS_ENABLED | MODATTR_OBSESSIVE_HANDLER_ENABLED |
				  MODATTR_CUSTOM_VARIABLE | MODATTR_NORMAL_CHECK_INTERVAL | MODATTR_CHECK_COMMAND;
	h->check_interval = 7;
	// What the reader recomputes from what it reads back: the next notification of a problem,
	// and the host's flap state.
	h->next_notification = get_next_host_notification_time(h, h->last_notification);
	// Flap detection at the read records the current state once more: a history of that
	// state alone stays the same.
	for (int &entry : h->state_history)
		entry = h->current_state;
	h->percent_state_change = 0;
	free(h->check_command);
	h->check_command = strdup("other!1");
	h->custom_variables->has_been_modified = 1;
	free(h->custom_variables->variable_value);
	h->custom_variables->variable_value = strdup("B");  // short values are kept
	service *s = find_service("web01", "HTTP");
	s->problem_has_been_acknowledged = 1;  // its non-persistent acknowledgement comment stays
	s->checks_enabled = 1;
	pre_modify_service_attribute(s, MODATTR_ACTIVE_CHECKS_ENABLED);
	s->checks_enabled = 0;
	s->modified_attributes |= MODATTR_ACTIVE_CHECKS_ENABLED | MODATTR_MAX_CHECK_ATTEMPTS;
	s->max_attempts = 5;
	s->is_flapping = 1;
	contact *c = find_contact("admin");
	c->host_notifications_enabled = 1;
	pre_modify_contact_attribute(c, MODATTR_NOTIFICATIONS_ENABLED);
	c->host_notifications_enabled = 0;
	modified_host_process_attributes = MODATTR_NOTIFICATIONS_ENABLED;
	enable_notifications = FALSE;
	next_comment_id = 40;
	next_downtime_id = 50;
	next_event_id = 60;
	next_problem_id = 70;
	next_notification_id = 80;

	ASSERT_EQ(OK, save_state_information(FALSE));
	struct stat st;
	ASSERT_EQ(0, stat(retention_path().c_str(), &st));
	EXPECT_EQ(0600u, st.st_mode & 0777);
	EXPECT_TRUE(temp_files().empty());
	std::string saved = slurp(retention_path());
	EXPECT_NE(std::string::npos, saved.find("\nconfig:notifications_enabled=1\nnotifications_enabled=0\n"));
	EXPECT_NE(std::string::npos,
		  saved.find("\nlong_plugin_output=line one\\nline two with C:\\\\temp\\nforged=1\n"));
	EXPECT_EQ(std::string::npos, saved.find("\nforged=1\n"));
	ASSERT_EQ(OK, update_all_status_data());
	std::string status_before = slurp(status_path());

	ASSERT_EQ(OK, restart());
	h = find_host("web01");
	s = find_service("web01", "HTTP");
	EXPECT_STREQ("line one\nline two with C:\\temp\nforged=1", h->long_plugin_output);
	EXPECT_EQ(0, h->notifications_enabled);
	EXPECT_STREQ("other!1", h->check_command);
	EXPECT_EQ(find_command("other"), h->check_command_ptr);
	EXPECT_EQ(7.0, h->check_interval);
	EXPECT_STREQ("B", h->custom_variables->variable_value);
	EXPECT_EQ(5, s->max_attempts);
	EXPECT_EQ(FALSE, enable_notifications);
	EXPECT_EQ(80ul, next_notification_id);
	EXPECT_EQ(kStart, last_program_stop);
	EXPECT_NE(std::string::npos,
		  console.find("Retaining boolean notifications_enabled for host (0) (conf.v = 1; have.v = 1)\n"));

	ASSERT_EQ(OK, save_state_information(FALSE));
	EXPECT_EQ(without_created(saved), without_created(slurp(retention_path())));
	ASSERT_EQ(OK, update_all_status_data());
	EXPECT_EQ(std::regex_replace(status_before, std::regex("last_update=[0-9]+"), ""),
		  std::regex_replace(slurp(status_path()), std::regex("last_update=[0-9]+"), ""));
}

// Changes made through external commands, saved by one, are back after a restart.
TEST_F(Retention, ChangesMadeThroughCommandsComeBack) {
	registered_commands_init(200);
	register_core_commands();
	auto run = [](const std::string &line) {
		std::string text = "[" + std::to_string((long)sl_time()) + "] " + line;
		return process_external_command1(text.data());
	};
	for (const char *line : {"DISABLE_HOST_NOTIFICATIONS;web01", "CHANGE_CUSTOM_HOST_VAR;web01;RACK;B7",
				 "DISABLE_SVC_CHECK;web01;HTTP", "CHANGE_MAX_SVC_CHECK_ATTEMPTS;web01;HTTP;7",
				 "CHANGE_NORMAL_HOST_CHECK_INTERVAL;gw;9", "DISABLE_NOTIFICATIONS",
				 "ADD_HOST_COMMENT;web01;1;alice;kept across restarts", "SAVE_STATE_INFORMATION"})
		ASSERT_EQ(OK, run(line)) << line;
	registered_commands_deinit();

	ASSERT_EQ(OK, restart());
	host *h = find_host("web01");
	service *s = find_service("web01", "HTTP");
	EXPECT_EQ(0, h->notifications_enabled);
	EXPECT_STREQ("B7", h->custom_variables->variable_value);
	EXPECT_EQ(1, h->custom_variables->has_been_modified);
	EXPECT_EQ(0, s->checks_enabled);
	EXPECT_EQ(7, s->max_attempts);
	EXPECT_EQ(9.0, find_host("gw")->check_interval);
	EXPECT_EQ(FALSE, enable_notifications);
	ASSERT_NE(nullptr, comment_list);
	EXPECT_STREQ("kept across restarts", comment_list->comment_data);
	EXPECT_STREQ("alice", comment_list->author);
}

// A switch changed at run time follows the configuration once the configuration changes.
TEST_F(Retention, ARunTimeSwitchYieldsToAChangedConfiguration) {
	host *h = find_host("web01");
	pre_modify_host_attribute(h, MODATTR_NOTIFICATIONS_ENABLED);
	h->notifications_enabled = 0;
	h->modified_attributes |= MODATTR_NOTIFICATIONS_ENABLED;
	ASSERT_EQ(OK, save_state_information(FALSE));

	std::string off =
		std::regex_replace(objects_text, std::regex("_RACK A1"), "_RACK A1\n\tnotifications_enabled 0");
	struct Case {
		const std::string *objects;
		int want;
	} cases[] = {
		{&objects_text, 0},  // unchanged configuration: stays off
		{&off, 0},           // configured off: off, whatever the file says
	};
	for (const Case &c : cases) {
		ASSERT_EQ(OK, restart(*c.objects));
		EXPECT_EQ(c.want, find_host("web01")->notifications_enabled);
	}
	// Configured off, then switched on at run time and saved, then configured on again: the
	// file's configured value (off) no longer matches, but the bit is set and a config line
	// was read, so the run-time value is not taken.
	h = find_host("web01");
	pre_modify_host_attribute(h, MODATTR_NOTIFICATIONS_ENABLED);
	h->notifications_enabled = 1;
	h->modified_attributes |= MODATTR_NOTIFICATIONS_ENABLED;
	ASSERT_EQ(OK, save_state_information(FALSE));
	ASSERT_EQ(OK, restart(objects_text));
	EXPECT_EQ(1, find_host("web01")->notifications_enabled);
}

// Older files name the obsess switch after its kind; it is read as the switch it is.
TEST_F(Retention, TheOlderObsessKeysAreReadAsTheObsessSwitch) {
	host *h = find_host("web01");
	service *s = find_service("web01", "HTTP");
	ASSERT_EQ(1, h->obsess);
	ASSERT_EQ(1, s->obsess);
	pre_modify_host_attribute(h, MODATTR_OBSESSIVE_HANDLER_ENABLED);
	pre_modify_service_attribute(s, MODATTR_OBSESSIVE_HANDLER_ENABLED);
	h->obsess = s->obsess = 0;
	h->modified_attributes = s->modified_attributes = MODATTR_OBSESSIVE_HANDLER_ENABLED;
	ASSERT_EQ(OK, save_state_information(FALSE));
	std::string text = slurp(retention_path());
	text = std::regex_replace(text, std::regex("\nhost \\{\n([^}]*)\nobsess="), "\nhost {\n$1\nobsess_over_host=");
	text = std::regex_replace(text, std::regex("\nservice \\{\n([^}]*)\nobsess="),
				  "\nservice {\n$1\nobsess_over_service=");
	ASSERT_NE(std::string::npos, text.find("obsess_over_host=0"));
	ASSERT_NE(std::string::npos, text.find("obsess_over_service=0"));
	std::ofstream(retention_path()) << text;
	ASSERT_EQ(OK, restart());
	EXPECT_EQ(0, find_host("web01")->obsess);
	EXPECT_EQ(0, find_service("web01", "HTTP")->obsess);
}

TEST_F(Retention, WhatAHostKeepsDependsOnItsSettingsAndTheFile) {
	host *h = find_host("web01");
	h->current_state = 1;
	h->state_type = SOFT_STATE;
	h->current_attempt = 2;
	h->next_check = kStart + 100;
	h->last_check = kStart - 100;
	h->modified_attributes = MODATTR_NOTIFICATIONS_ENABLED;
	free(h->plugin_output);
	h->plugin_output = strdup("DOWN");
	ASSERT_EQ(OK, save_state_information(FALSE));

	// Soft problem: the attempt comes back as it was.
	ASSERT_EQ(OK, restart());
	h = find_host("web01");
	EXPECT_EQ(2, h->current_attempt);
	EXPECT_EQ(kStart + 100, h->next_check);

	// Hard problem: the attempt becomes the maximum.
	h->state_type = HARD_STATE;
	ASSERT_EQ(OK, save_state_information(FALSE));
	ASSERT_EQ(OK, restart());
	EXPECT_EQ(3, find_host("web01")->current_attempt);

	// Older than the horizon: last_check but not next_check.
	sl_clock_set(kStart + 100000, 0);
	ASSERT_EQ(OK, restart("", "retention_scheduling_horizon=900\n"));
	EXPECT_EQ(kStart - 100, find_host("web01")->last_check);
	EXPECT_EQ(0, find_host("web01")->next_check);
	sl_clock_set(kStart, 0);

	// No status retained: only the attribute mask.
	std::string no_status =
		std::regex_replace(objects_text, std::regex("_RACK A1"), "_RACK A1\n\tretain_status_information 0");
	ASSERT_EQ(OK, restart(no_status));
	EXPECT_EQ(nullptr, find_host("web01")->plugin_output);
	EXPECT_EQ(0, find_host("web01")->current_state);
	EXPECT_EQ((unsigned long)MODATTR_NOTIFICATIONS_ENABLED, find_host("web01")->modified_attributes);

	// Program state not used: no counters, no masks.
	next_comment_id = 99;
	modified_host_process_attributes = 1;
	ASSERT_EQ(OK, save_state_information(FALSE));
	ASSERT_EQ(OK, restart("", "use_retained_program_state=0\n"));
	EXPECT_NE(99ul, next_comment_id);
	EXPECT_EQ(0ul, modified_host_process_attributes);
}

TEST_F(Retention, CommentsOfRemovedObjectsAndNonPersistentOnesAreDropped) {
	fill_state();  // a persistent host comment on web01, a non-persistent acknowledgement on HTTP
	service *s = find_service("web01", "HTTP");
	s->problem_has_been_acknowledged = 1;
	unsigned long id;
	add_new_service_comment(USER_COMMENT, "gw", "PING", kStart, "eve", "gone", 1, COMMENTSOURCE_EXTERNAL, 0, 0,
				&id);
	add_new_host_comment(USER_COMMENT, "gw", kStart, "eve", "not persistent", 0, COMMENTSOURCE_EXTERNAL, 0, 0, &id);
	ASSERT_EQ(OK, save_state_information(FALSE));
	// The retention file gives a downtime's comment id before its own; the status file the other way.
	EXPECT_TRUE(std::regex_search(slurp(retention_path()),
				      std::regex("\n(host|service)downtime \\{\n[^}]*\ncomment_id=[0-9]+\ndowntime_id=")));

	std::string without_ping =
		std::regex_replace(objects_text, std::regex("service_description PING"), "service_description PONG");
	ASSERT_EQ(OK, restart(without_ping));
	std::vector<std::string> kept;
	for (comment *c = comment_list; c; c = c->next)
		kept.push_back(c->comment_data);
	// The downtime of the removed service is gone; the host's comes back with a new comment.
	ASSERT_EQ(3u, kept.size());
	EXPECT_EQ("looking into it", kept[0]);
	EXPECT_EQ("known", kept[1]);
	EXPECT_EQ(0u, kept[2].find("This host has been scheduled for fixed downtime"));
	std::vector<unsigned long> downtimes;
	for (scheduled_downtime *d = scheduled_downtime_list; d; d = d->next)
		downtimes.push_back(d->downtime_id);
	EXPECT_EQ(std::vector<unsigned long>{1}, downtimes);
}

TEST_F(Retention, RetainedCustomVariablesOfTwoCharactersOrMoreAreKept) {
	struct Case {
		const char *line;
		const char *want;
	} cases[] = {
		{"_RACK=1;B2", "B2"}, {"_RACK=1;B", "B"},
		{"_RACK=1;", ""},     {"_RACK=0;ZZ", "A1"},  // not modified: configuration holds
		{"_RACK=1", "A1"},                           // no ';'
		{"_NOPE=1;X", "A1"},                         // no such variable
	};
	for (const Case &c : cases) {
		std::ofstream(retention_path()) << "host {\nhost_name=web01\nmodified_attributes=32768\n"
						<< c.line << "\n}\n";
		ASSERT_EQ(OK, restart());
		EXPECT_STREQ(c.want, find_host("web01")->custom_variables->variable_value) << c.line;
	}
}

// A damaged file's state codes would index option bits past their width.
TEST_F(Retention, StatesOutsideTheirCodesAreReadAsTheWorstKnownState) {
	std::ofstream(retention_path()) << "host {\nhost_name=web01\ncurrent_state=-5\nlast_state=7\n}\n"
					   "service {\nhost_name=web01\nservice_description=HTTP\n"
					   "current_state=800\nlast_hard_state=4\n}\n";
	ASSERT_EQ(OK, restart());
	EXPECT_EQ(STATE_DOWN, find_host("web01")->current_state);
	EXPECT_EQ(STATE_DOWN, find_host("web01")->last_state);
	EXPECT_EQ(STATE_UNKNOWN, find_service("web01", "HTTP")->current_state);
	EXPECT_EQ(STATE_UNKNOWN, find_service("web01", "HTTP")->last_hard_state);
}

TEST_F(Retention, SwitchesAndReadsAreAnnounced) {
	neb_listener heard({NEBCALLBACK_RETENTION_DATA}, BROKER_RETENTION_DATA);
	ASSERT_EQ(OK, save_state_information(TRUE));
	EXPECT_EQ(1, logged("Auto-save of retention data completed successfully.", NSLOG_PROCESS_INFO));
	ASSERT_EQ(OK, read_initial_state_information());
	std::vector<int> types;
	for (const auto &r : heard.records)
		types.push_back(r.type);
	EXPECT_EQ((std::vector<int>{NEBTYPE_RETENTIONDATA_STARTSAVE, NEBTYPE_RETENTIONDATA_ENDSAVE,
				    NEBTYPE_RETENTIONDATA_STARTLOAD, NEBTYPE_RETENTIONDATA_ENDLOAD}),
		  types);
	EXPECT_STREQ(retention_path().c_str(), get_global_macros()->x[MACRO_RETENTIONDATAFILE]);

	retain_state_information = FALSE;
	heard.records.clear();
	std::filesystem::remove(retention_path());
	EXPECT_EQ(OK, save_state_information(FALSE));
	EXPECT_EQ(OK, read_initial_state_information());
	EXPECT_TRUE(heard.records.empty());
	EXPECT_FALSE(std::filesystem::exists(retention_path()));
	retain_state_information = TRUE;
	EXPECT_EQ(ERROR, read_initial_state_information());  // no file
}

TEST_F(Retention, AFailedSaveLeavesTheOldFileWhole) {
	std::ofstream(retention_path()) << "old\n";
	fill_state();
	struct rlimit saved;
	getrlimit(RLIMIT_FSIZE, &saved);
	signal(SIGXFSZ, SIG_IGN);
	struct rlimit small = saved;
	small.rlim_cur = 2048;
	setrlimit(RLIMIT_FSIZE, &small);
	EXPECT_EQ(ERROR, save_state_information(FALSE));
	setrlimit(RLIMIT_FSIZE, &saved);
	signal(SIGXFSZ, SIG_DFL);
	EXPECT_EQ("old\n", slurp(retention_path()));
	EXPECT_TRUE(temp_files().empty());
	EXPECT_EQ(1, logged("Error: Unable to save retention file: File too large", NSLOG_RUNTIME_ERROR));

	free(temp_file);
	temp_file = nullptr;
	EXPECT_EQ(ERROR, save_state_information(FALSE));
	EXPECT_EQ(1, logged("Error: We don't have the required file names to store retention data!"));
	EXPECT_EQ("old\n", slurp(retention_path()));
}

}  // namespace
