// The core's command table driven through the real parser and handlers on a site read by the
// real readers: every registered command with a valid line and its effect on the model, and an
// invalid line with its error code; the registry's count and ids.
#include <sentrel/commands.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sentrel/comments.h>
#include <sentrel/downtime.h>
#include <sentrel/nebstructs.h>

#include <sentrel/preflight.h>
#include <sentrel/sretention.h>

#include "engine_testing.h"

namespace {

// The groups are cut so that something stays outside each kind: webs leaves out db01, svcs leaves
// out PING and admins leaves out carol. Several group rows check that the outsider is untouched,
// so adding a member here breaks them. child01 has web01 as its parent, which the propagating and
// "beyond host" rows need, and it already has a check period, which one of the time period rows
// replaces. The leading underscore marks custom variables, which the model stores as OWNER and
// PHONE.
const char *const extra = R"(
define host {
	use tpl
	host_name child01
	parents web01
	check_period always
	_OWNER alice
}
define service {
	use stpl
	host_name child01
	service_description PING
	_OWNER bob
}
define hostgroup {
	hostgroup_name webs
	members web01,child01
}
define servicegroup {
	servicegroup_name svcs
	members web01,HTTP,db01,MySQL
}
define contactgroup {
	contactgroup_name admins
	members admin,oncall
}
define contact {
	contact_name carol
	host_notification_commands ok
	service_notification_commands ok
	_PHONE 1
}
)";

// Declared ahead of the fixture because run() calls both, while their definitions stand further
// down beside the other list helpers.
unsigned long newest_comment();
unsigned long newest_downtime();

// Fixture that adds comments, downtimes, the command registry and retention to the loaded Engine
// site. A test calls run() with a command line lacking its time stamp, gets back the parser's
// result code, and then looks at the engine's globals and objects for the effect.
class CommandTable : public Engine {
protected:
	std::string extra_objects() override { return extra; }
	// The order matters: the base class loads the objects first, the pre-flight check then
	// resolves their relations, and the command registry is created before the core commands go
	// into it. A failing ASSERT returns from this method at once, so the steps after it do not
	// run.
	void SetUp() override {
		Engine::SetUp();
		int w = 0, e = 0;
		ASSERT_EQ(pre_flight_object_check(&w, &e), OK);  // links children to their parents
		initialize_comment_data();
		ASSERT_EQ(initialize_downtime_data(), OK);
		// The registry must exist before register_core_commands() fills it. The size given is
		// above 172, the highest id that the tests in this file name.
		registered_commands_init(200);
		register_core_commands();
		retain_state_information = TRUE;
		// The path globals are heap strings, so the old value is freed and the new one comes from
		// strdup; assigning a literal or a c_str() here would leave a pointer that cannot be freed
		// later. The new path lies in the test's own directory, where the SAVE_STATE_INFORMATION
		// row looks for the file.
		free(retention_file);
		retention_file = strdup((dir / "retention.dat").c_str());
		free(temp_file);
		// Same ownership as retention_file. Both paths are in place before retention is
		// initialized and before a row saves or reads state.
		temp_file = strdup((dir / "sentrel.tmp").c_str());
		initialize_retention_data(nullptr);
	}
	// Takes things down in the reverse order of SetUp(), with the base class last, so the comment,
	// downtime and command data are released while the object model still exists.
	void TearDown() override {
		cleanup_retention_data();
		registered_commands_deinit();
		free_downtime_data();
		free_comment_data();
		Engine::TearDown();
	}
	// "$C" and "$D" in a line stand for the newest comment's and downtime's id.
	int run(std::string line) {
		// Marks are filled in when the line is run, not when the table is built, because the ids
		// do not exist until earlier rows have created the comment or downtime. If the newest user
		// comment is 7, "DEL_HOST_COMMENT;$C" becomes "DEL_HOST_COMMENT;7". The first occurrence
		// of each mark is replaced, 2 being the mark's length, and with nothing on the list the id
		// is 0.
		for (auto [mark, id] : {std::pair{"$C", newest_comment()}, std::pair{"$D", newest_downtime()}})
			if (size_t at = line.find(mark); at != std::string::npos)
				line.replace(at, 2, std::to_string(id));
		// The stamp comes from the engine's clock, sl_time(), and completes the "[time]
		// COMMAND;args" form the parser expects. The parser takes a plain char pointer, so it gets
		// a local string's writable buffer.
		std::string copy = "[" + std::to_string((long)sl_time()) + "] " + line;
		return process_external_command1(copy.data());
	}
};

host *H(const char *name) { return find_host(name); }
service *S(const char *h, const char *d) { return find_service(h, d); }
// Rows call this inside their checks and use the result without testing it for null, so the
// contacts they name, admin, oncall and carol, must exist in the loaded site.
contact *C(const char *name) { return find_contact(name); }
// Without d it counts comments on the host itself, meaning those with no service description; with
// d it counts those of that one service. So comments_of("web01") does not see a comment on web01's
// HTTP. A negative entry_type accepts all types, while a given type keeps user comments apart from
// those made by acknowledgements. Each comparison yields 0 or 1, which is added to the count.
int comments_of(const char *h, const char *d = nullptr, int entry_type = -1) {
	int n = 0;
	for (comment *c = comment_list; c; c = c->next)
		n += !strcmp(c->host_name, h) &&
		     (d ? c->service_description && !strcmp(c->service_description, d) : !c->service_description) &&
		     (entry_type < 0 || c->entry_type == entry_type);
	return n;
}
// Counts like comments_of(), but tells host downtimes from service downtimes by the entry's type
// instead of by a missing service description.
int downtimes_of(const char *h, const char *d = nullptr) {
	int n = 0;
	for (scheduled_downtime *dt = scheduled_downtime_list; dt; dt = dt->next)
		n += !strcmp(dt->host_name, h) &&
		     (d ? dt->service_description && !strcmp(dt->service_description, d) : dt->type == HOST_DOWNTIME);
	return n;
}
// Takes the highest id among user comments and skips other entry types, so an acknowledgement
// comment made in between does not become the target of "$C". It relies on ids growing with each
// new comment and does not depend on the order of the list. Returns 0 when there is no user
// comment.
unsigned long newest_comment() {
	unsigned long id = 0;
	for (comment *c = comment_list; c; c = c->next)
		if (c->entry_type == USER_COMMENT)
			id = std::max(id, c->comment_id);
	return id;
}
// Looks at host and service downtimes together, so "$D" means the last one scheduled of either
// kind. A row that deletes by "$D" therefore has to come before another downtime is scheduled.
// Returns 0 for an empty list.
unsigned long newest_downtime() {
	unsigned long id = 0;
	for (scheduled_downtime *dt = scheduled_downtime_list; dt; dt = dt->next)
		id = std::max(id, dt->downtime_id);
	return id;
}
// The comparison is case-sensitive, so callers pass the stored upper-case name, such as "OWNER". A
// missing name gives an empty string rather than null, which lets callers hand the result straight
// to strcmp.
const char *var(customvariablesmember *v, const char *name) {
	for (; v; v = v->next)
		if (!strcmp(v->variable_name, name))
			return v->variable_value;
	return "";
}

// One command's test case: a line that must work, the check of its effect, and a line that must be
// refused. A command may have more than one row, and the rows share one model, so a row may rely
// on what earlier ones left behind.
struct row {
	// The text up to the first semicolon is also taken as the command's name when coverage is
	// counted. "$C" and "$D" are replaced here, but not in the bad line.
	std::string line;            // after "[time] "
	// Either 0 or -2 in the rows below. The -2 rows name commands that are in the registry yet do
	// not carry out a well-formed line, so their effect check simply returns true.
	int result;                  // of the valid line
	// Runs right after the valid line and before the bad one, and reads live state through
	// captured object pointers or the globals. A check that returns true unconditionally leaves
	// the result code as the row's whole test.
	std::function<bool()> done;  // its effect
	// Gets a current time stamp in front unless it starts with "[", in which case it is sent as it
	// stands. That is how the first row can present the malformed stamp "[x]".
	std::string bad;             // an invalid line
	// The code depends on the step at which the line fails. An unknown command name gives 1, and a
	// number such as "5x" gives 7. A service command that names a host but no service gives 9, the
	// same as an unknown object, while leaving out a later argument gives 5.
	int bad_error;
};

// Tail of a downtime command, starting with the semicolon so that it can be appended to a target.
// The window runs from 1812970000 to 1812973600, that is 3600 seconds, and is fixed, with no
// trigger and a duration of 0. Its comment text "window" is what the final delete-by-comment row
// filters on, so the two must stay the same.
const std::string DT = ";1812970000;1812973600;1;0;0;admin;window";

}  // namespace

// Pins the numeric ids as well as the names, since the registry is indexed by id and a shifted
// number would make a lookup by id reach a different command.
TEST_F(CommandTable, RegistersTheCoreCommandsWithTheirIds) {
	// The same number closes the next test, so adding a command means changing both counts and
	// adding a row for it.
	EXPECT_EQ(num_registered_commands, 159);
	// ASSERT rather than EXPECT, so that a missing command ends the test before its null pointer
	// is passed to command_id().
	ASSERT_NE(command_lookup("RESTART_PROGRAM"), nullptr);
	EXPECT_EQ(command_id(command_lookup("RESTART_PROGRAM")), 0);
	EXPECT_EQ(command_id(command_lookup("SHUTDOWN_PROGRAM")), 8);
	EXPECT_EQ(command_id(command_lookup("ADD_HOST_COMMENT")), CMD_ADD_HOST_COMMENT);
	EXPECT_EQ(command_id(command_lookup("DEL_DOWNTIME_BY_START_TIME_COMMENT")), 172);
	EXPECT_EQ(command_id(command_lookup("CHANGE_RETRY_HOST_CHECK_INTERVAL")), 158);
	// Ids that must stay free. These 14 together with the 159 registered commands make 173, which
	// is the number of ids from 0 to 172.
	for (int id : {18, 19, 69, 70, 71, 72, 73, 74, 75, 76, 77, 80, 81, 97})
		EXPECT_EQ(registered_commands[id], nullptr) << id;
	// A command must sit in the slot that equals its own id. Free slots hold null and are skipped.
	for (int id = 0; id < registered_commands_sz; id++) {
		if (registered_commands[id]) {
			EXPECT_EQ(registered_commands[id]->id, id);
		}
	}
}

// Runs all rows in order against one model, so this is a sequence and not a set of independent
// cases: moving or dropping a row can change what later checks see. EXPECT is used inside the
// loop, so one failing row does not hide the others.
TEST_F(CommandTable, EveryCommandActsOnTheModelAndRefusesABadLine) {
	// The row checks capture these pointers by value and follow them later, so they see changes
	// the commands make to the objects in place.
	host *web = H("web01"), *db = H("db01"), *child = H("child01");
	service *http = S("web01", "HTTP"), *mysql = S("db01", "MySQL"), *ping = S("child01", "PING");
	// Stops the test here if an object is missing, since the setup below and the checks
	// dereference these pointers freely.
	ASSERT_TRUE(web && db && child && http && mysql && ping);
	// A problem to acknowledge and a hard state for the attempt rules.
	web->current_state = STATE_DOWN;
	// ACKNOWLEDGE_SVC_PROBLEM needs a service that has a problem; the host set just above serves
	// the host acknowledgement in the same way.
	http->current_state = STATE_CRITICAL;
	web->state_type = http->state_type = HARD_STATE;
	// Set above the limit of 2 that the two CHANGE_MAX rows impose, so that their checks can see
	// the current attempt brought down from 3 to 2 along with the new maximum.
	web->current_attempt = http->current_attempt = 3;
	// With an interval of 0 PING has no regular checks. The row that changes the interval to 5
	// must then also make the service schedulable and give it a next check time.
	ping->check_interval = 0;
	// The rows that submit passive results need both switches on. The STOP_ACCEPTING rows turn
	// them off on the way, and the START_ACCEPTING rows that follow restore them in time.
	accept_passive_host_checks = accept_passive_service_checks = TRUE;

	// Disabling rows come before their enabling partners, so the second check sees a real change
	// and later rows find the switch on again. Downtime counts add up along the table. For web01
	// itself, one is scheduled and deleted, then the triggered, propagated, host group and service
	// group rows bring it to 1, 2, 3 and 4. For HTTP, the host-wide row gives 1, the flexible one
	// is added and removed again, and the two group rows give 2 and 3. A new downtime row shifts
	// the numbers after it.
	const std::vector<row> rows = {
		// global
		{"DISABLE_NOTIFICATIONS", 0,
		 [] { return !enable_notifications && (modified_host_process_attributes & 1); },
		 "[x] DISABLE_NOTIFICATIONS", 2},
		{"ENABLE_NOTIFICATIONS", 0, [] { return enable_notifications == 1; }, "ENABLE_NOTIFICATION", 1},
		// The saved file is then replaced by one that only says when it was made, so the read
		// shows itself without putting the whole saved state back.
		{"SAVE_STATE_INFORMATION", 0,
		 [this] {
			 // Must be read before the next statement, which would create the file itself and so
			 // hide a save that wrote nothing.
			 bool saved = std::filesystem::exists(dir / "retention.dat");
			 // The temporary stream is closed at the end of this statement, so the file is
			 // complete when the next row reads it. The value 12345 is what that row then expects
			 // in last_program_stop.
			 std::ofstream(dir / "retention.dat") << "info {\ncreated=12345\n}\n";
			 return saved;
		 },
		 "SAVE_STATE_INFORMATIONS", 1},
		{"READ_STATE_INFORMATION", 0, [] { return last_program_stop == 12345; }, "READ_STATE", 1},
		{"STOP_EXECUTING_SVC_CHECKS", 0,
		 [] {
			 // Services and hosts have separate masks of modified attributes, and the same bit 2
			 // is used in both. The host mask must still be clear here, so this row has to stay
			 // ahead of STOP_EXECUTING_HOST_CHECKS, which sets that bit.
			 return !execute_service_checks && (modified_service_process_attributes & 2) &&
				!(modified_host_process_attributes & 2);
		 },
		 "STOP_EXECUTING_SVC_CHECK", 1},
		{"START_EXECUTING_SVC_CHECKS", 0, [] { return execute_service_checks == 1; }, "START_EXECUTING", 1},
		{"STOP_ACCEPTING_PASSIVE_SVC_CHECKS", 0, [] { return !accept_passive_service_checks; },
		 "STOP_ACCEPTING", 1},
		{"START_ACCEPTING_PASSIVE_SVC_CHECKS", 0, [] { return accept_passive_service_checks == 1; },
		 "START_ACCEPTING", 1},
		{"DISABLE_EVENT_HANDLERS", 0, [] { return !enable_event_handlers; }, "DISABLE_EVENT", 1},
		{"ENABLE_EVENT_HANDLERS", 0, [] { return enable_event_handlers == 1; }, "ENABLE_EVENT", 1},
		{"STOP_OBSESSING_OVER_SVC_CHECKS", 0, [] { return !obsess_over_services; }, "STOP_OBSESSING", 1},
		{"START_OBSESSING_OVER_SVC_CHECKS", 0, [] { return obsess_over_services == 1; }, "START_OBSESSING", 1},
		{"DISABLE_FLAP_DETECTION", 0, [] { return !enable_flap_detection; }, "DISABLE_FLAP", 1},
		{"ENABLE_FLAP_DETECTION", 0, [] { return enable_flap_detection == 1; }, "ENABLE_FLAP", 1},
		{"DISABLE_PERFORMANCE_DATA", 0, [] { return !process_performance_data; }, "DISABLE_PERFORMANCE", 1},
		{"ENABLE_PERFORMANCE_DATA", 0, [] { return process_performance_data == 1; }, "ENABLE_PERFORMANCE", 1},
		{"STOP_EXECUTING_HOST_CHECKS", 0,
		 [] { return !execute_host_checks && (modified_host_process_attributes & 2); }, "STOP_EXECUTING_HOST",
		 1},
		{"START_EXECUTING_HOST_CHECKS", 0, [] { return execute_host_checks == 1; }, "START_EXECUTING_HOST", 1},
		{"STOP_ACCEPTING_PASSIVE_HOST_CHECKS", 0, [] { return !accept_passive_host_checks; },
		 "STOP_ACCEPTING_PASSIVE", 1},
		{"START_ACCEPTING_PASSIVE_HOST_CHECKS", 0, [] { return accept_passive_host_checks == 1; },
		 "START_ACCEPTING_PASSIVE", 1},
		{"STOP_OBSESSING_OVER_HOST_CHECKS", 0, [] { return !obsess_over_hosts; }, "STOP_OBSESSING_OVER", 1},
		{"START_OBSESSING_OVER_HOST_CHECKS", 0, [] { return obsess_over_hosts == 1; }, "START_OBSESSING_OVER",
		 1},
		{"DISABLE_SERVICE_FRESHNESS_CHECKS", 0,
		 [] { return !check_service_freshness && (modified_service_process_attributes & 8192); },
		 "DISABLE_SERVICE_FRESHNESS", 1},
		{"ENABLE_SERVICE_FRESHNESS_CHECKS", 0, [] { return check_service_freshness == 1; },
		 "ENABLE_SERVICE_FRESHNESS", 1},
		{"DISABLE_HOST_FRESHNESS_CHECKS", 0, [] { return !check_host_freshness; }, "DISABLE_HOST_FRESHNESS", 1},
		{"ENABLE_HOST_FRESHNESS_CHECKS", 0, [] { return check_host_freshness == 1; }, "ENABLE_HOST_FRESHNESS",
		 1},
		{"CHANGE_GLOBAL_HOST_EVENT_HANDLER;ok", -2, [] { return true; }, "CHANGE_GLOBAL_HOST_EVENT_HANDLER;",
		 5},
		{"CHANGE_GLOBAL_SVC_EVENT_HANDLER;ok", -2, [] { return true; }, "CHANGE_GLOBAL_SVC_EVENT_HANDLER;", 5},
		{"PROCESS_FILE;/nonexistent/cmds;0", -2, [] { return true; }, "PROCESS_FILE;/tmp/x;2", 9},
		// host
		{"ADD_HOST_COMMENT;web01;1;admin;first; second", 0,
		 [] { return comments_of("web01", nullptr, USER_COMMENT) == 1; }, "ADD_HOST_COMMENT;nosuch;1;a;b", 9},
		{"DEL_HOST_COMMENT;$C", 0, [] { return comments_of("web01") == 0; }, "DEL_HOST_COMMENT;5x", 7},
		{"DELAY_HOST_NOTIFICATION;web01;1812999999", 0, [=] { return web->next_notification == 1812999999; },
		 "DELAY_HOST_NOTIFICATION;web01;soon", 7},
		{"DISABLE_HOST_SVC_CHECKS;web01", 0, [=] { return !http->checks_enabled; },
		 "DISABLE_HOST_SVC_CHECKS;nosuch", 9},
		{"ENABLE_HOST_SVC_CHECKS;web01", 0, [=] { return http->checks_enabled && http->should_be_scheduled; },
		 "ENABLE_HOST_SVC_CHECKS", 5},
		{"SCHEDULE_HOST_SVC_CHECKS;web01;1812980000", 0,
		 [=] { return http->next_check_event && http->next_check <= 1812980000; },
		 "SCHEDULE_HOST_SVC_CHECKS;web01", 5},
		{"SCHEDULE_FORCED_HOST_SVC_CHECKS;web01;1812970000", 0,
		 [=] { return http->next_check == 1812970000 && (http->check_options & CHECK_OPTION_FORCE_EXECUTION); },
		 "SCHEDULE_FORCED_HOST_SVC_CHECKS;web01;1;2", 6},
		{"ADD_HOST_COMMENT;db01;0;admin;one", 0, [] { return comments_of("db01") == 1; },
		 "ADD_HOST_COMMENT;db01;0;admin", 5},
		{"DEL_ALL_HOST_COMMENTS;db01", 0, [] { return comments_of("db01") == 0; },
		 "DEL_ALL_HOST_COMMENTS;nosuch", 9},
		{"DISABLE_HOST_NOTIFICATIONS;web01", 0,
		 [=] {
			 // Besides the switch and its modified bit, this checks the copy of the host's
			 // settings from before the change, found by host id: it must exist and still say that
			 // notifications were enabled.
			 return !web->notifications_enabled && (web->modified_attributes & 1) &&
				get_premod_host(web->id) && get_premod_host(web->id)->notifications_enabled;
		 },
		 "DISABLE_HOST_NOTIFICATIONS;nosuch", 9},
		{"ENABLE_HOST_NOTIFICATIONS;web01", 0, [=] { return web->notifications_enabled == 1; },
		 "ENABLE_HOST_NOTIFICATIONS;", 5},
		{"DISABLE_ALL_NOTIFICATIONS_BEYOND_HOST;web01", 0,
		 [=] {
			 // "Beyond" starts at the children: web01 keeps its notifications, while child01 and
			 // its PING service lose theirs. web01 was switched back on by the row before.
			 return web->notifications_enabled && !child->notifications_enabled &&
				!ping->notifications_enabled;
		 },
		 "DISABLE_ALL_NOTIFICATIONS_BEYOND_HOST;x", 9},
		{"ENABLE_ALL_NOTIFICATIONS_BEYOND_HOST;web01", 0,
		 [=] { return child->notifications_enabled && ping->notifications_enabled; },
		 "ENABLE_ALL_NOTIFICATIONS_BEYOND_HOST;x", 9},
		{"DISABLE_HOST_SVC_NOTIFICATIONS;web01", 0,
		 [=] { return !http->notifications_enabled && web->notifications_enabled; },
		 "DISABLE_HOST_SVC_NOTIFICATIONS;x", 9},
		{"ENABLE_HOST_SVC_NOTIFICATIONS;web01", 0, [=] { return http->notifications_enabled == 1; },
		 "ENABLE_HOST_SVC_NOTIFICATIONS;x", 9},
		{"ACKNOWLEDGE_HOST_PROBLEM;web01;2;0;0;admin;on it", 0,
		 [=] {
			 // The 2 after the host name asks for a sticky acknowledgement. It also leaves one
			 // comment of its own type, which is why the count filters by type.
			 return web->problem_has_been_acknowledged &&
				web->acknowledgement_type == ACKNOWLEDGEMENT_STICKY &&
				comments_of("web01", nullptr, ACKNOWLEDGEMENT_COMMENT) == 1;
		 },
		 "ACKNOWLEDGE_HOST_PROBLEM;web01;1;2;1;a;b", 9},
		{"REMOVE_HOST_ACKNOWLEDGEMENT;web01", 0,
		 [=] {
			 // Removing the acknowledgement takes its comment with it. The row above gave 0 as the
			 // persistent field, so the comment was not meant to outlive it.
			 return !web->problem_has_been_acknowledged &&
				comments_of("web01", nullptr, ACKNOWLEDGEMENT_COMMENT) == 0;
		 },
		 "REMOVE_HOST_ACKNOWLEDGEMENT;x", 9},
		{"DISABLE_HOST_EVENT_HANDLER;web01", 0,
		 [=] { return !web->event_handler_enabled && (web->modified_attributes & 8); },
		 "DISABLE_HOST_EVENT_HANDLER;x", 9},
		{"ENABLE_HOST_EVENT_HANDLER;web01", 0, [=] { return web->event_handler_enabled == 1; },
		 "ENABLE_HOST_EVENT_HANDLER;x", 9},
		{"DISABLE_HOST_CHECK;web01", 0, [=] { return !web->checks_enabled && !web->should_be_scheduled; },
		 "DISABLE_HOST_CHECK;x", 9},
		{"ENABLE_HOST_CHECK;web01", 0,
		 [=] { return web->checks_enabled && web->should_be_scheduled && web->next_check >= sl_time(); },
		 "ENABLE_HOST_CHECK;x", 9},
		{"SCHEDULE_HOST_DOWNTIME;web01" + DT, 0, [] { return downtimes_of("web01") == 1; },
		 "SCHEDULE_HOST_DOWNTIME;web01;1;2;1;0;0;admin", 5},
		{"DISABLE_HOST_FLAP_DETECTION;web01", 0,
		 [=] { return !web->flap_detection_enabled && (web->modified_attributes & 16); },
		 "DISABLE_HOST_FLAP_DETECTION;x", 9},
		{"ENABLE_HOST_FLAP_DETECTION;web01", 0, [=] { return web->flap_detection_enabled == 1; },
		 "ENABLE_HOST_FLAP_DETECTION;x", 9},
		{"DEL_HOST_DOWNTIME;$D", 0, [] { return downtimes_of("web01") == 0; }, "DEL_HOST_DOWNTIME;-", 7},
		{"SCHEDULE_HOST_SVC_DOWNTIME;web01" + DT, 0, [] { return downtimes_of("web01", "HTTP") == 1; },
		 "SCHEDULE_HOST_SVC_DOWNTIME;web01;a;2;1;0;0;admin;c", 7},
		{"PROCESS_HOST_CHECK_RESULT;db01;1;down hard", 0,
		 [=] { return db->current_state == STATE_DOWN && db->check_type == CHECK_TYPE_PASSIVE; },
		 "PROCESS_HOST_CHECK_RESULT;db01;one;x", 7},
		{"DISABLE_PASSIVE_HOST_CHECKS;db01", 0, [=] { return !db->accept_passive_checks; },
		 "DISABLE_PASSIVE_HOST_CHECKS;x", 9},
		{"ENABLE_PASSIVE_HOST_CHECKS;db01", 0, [=] { return db->accept_passive_checks == 1; },
		 "ENABLE_PASSIVE_HOST_CHECKS;x", 9},
		{"SCHEDULE_HOST_CHECK;db01;1812990000", 0,
		 [=] { return db->next_check_event && db->next_check <= 1812990000; }, "SCHEDULE_HOST_CHECK;db01;x", 7},
		{"SCHEDULE_FORCED_HOST_CHECK;db01;1812980000", 0,
		 [=] { return db->next_check == 1812980000 && (db->check_options & CHECK_OPTION_FORCE_EXECUTION); },
		 "SCHEDULE_FORCED_HOST_CHECK;x;1", 9},
		{"STOP_OBSESSING_OVER_HOST;db01", 0, [=] { return !db->obsess && (db->modified_attributes & 128); },
		 "STOP_OBSESSING_OVER_HOST;x", 9},
		{"START_OBSESSING_OVER_HOST;db01", 0, [=] { return db->obsess == 1; }, "START_OBSESSING_OVER_HOST;x",
		 9},
		{"CHANGE_HOST_EVENT_HANDLER;db01;ok", -2, [] { return true; }, "CHANGE_HOST_EVENT_HANDLER;x;ok", 9},
		{"CHANGE_HOST_CHECK_COMMAND;db01;ok", -2, [] { return true; }, "CHANGE_HOST_CHECK_COMMAND;x;ok", 9},
		{"CHANGE_NORMAL_HOST_CHECK_INTERVAL;db01;15", 0,
		 [=] { return db->check_interval == 15 && (db->modified_attributes & 1024); },
		 "CHANGE_NORMAL_HOST_CHECK_INTERVAL;db01;1.5", 7},
		{"CHANGE_MAX_HOST_CHECK_ATTEMPTS;web01;2", 0,
		 [=] { return web->max_attempts == 2 && web->current_attempt == 2; },
		 "CHANGE_MAX_HOST_CHECK_ATTEMPTS;web01;", 5},
		{"SCHEDULE_AND_PROPAGATE_TRIGGERED_HOST_DOWNTIME;web01" + DT, 0,
		 [] { return downtimes_of("web01") == 1 && downtimes_of("child01") == 1; },
		 "SCHEDULE_AND_PROPAGATE_TRIGGERED_HOST_DOWNTIME;web01", 5},
		{"DISABLE_HOST_AND_CHILD_NOTIFICATIONS;web01", 0,
		 [=] {
			 // Differs from the "beyond host" command in two ways: web01 itself is switched off
			 // too, and PING stays on because this command acts on hosts and not on their
			 // services.
			 return !web->notifications_enabled && !child->notifications_enabled &&
				ping->notifications_enabled;
		 },
		 "DISABLE_HOST_AND_CHILD_NOTIFICATIONS;x", 9},
		{"ENABLE_HOST_AND_CHILD_NOTIFICATIONS;web01", 0,
		 [=] { return web->notifications_enabled && child->notifications_enabled; },
		 "ENABLE_HOST_AND_CHILD_NOTIFICATIONS;x", 9},
		{"SCHEDULE_AND_PROPAGATE_HOST_DOWNTIME;web01" + DT, 0,
		 [] { return downtimes_of("web01") == 2 && downtimes_of("child01") == 2; },
		 "SCHEDULE_AND_PROPAGATE_HOST_DOWNTIME;web01;1", 5},
		{"SET_HOST_NOTIFICATION_NUMBER;db01;4", 0, [=] { return db->current_notification_number == 4; },
		 "SET_HOST_NOTIFICATION_NUMBER;db01;four", 7},
		{"CHANGE_HOST_CHECK_TIMEPERIOD;db01;always", 0,
		 [=] {
			 // The period is held both as a pointer and as a name, and the two must agree after
			 // the change. Bit 16384 records that the check period was modified.
			 return db->check_period_ptr == find_timeperiod("always") &&
				!strcmp(db->check_period, "always") && (db->modified_attributes & 16384);
		 },
		 "CHANGE_HOST_CHECK_TIMEPERIOD;db01;never", 9},
		// A host that had a period already: freeing the model afterwards must not free the period's name.
		{"CHANGE_HOST_CHECK_TIMEPERIOD;child01;always", 0,
		 [=] { return child->check_period == find_timeperiod("always")->name; },
		 "CHANGE_HOST_CHECK_TIMEPERIOD;child01;", 5},
		{"CHANGE_RETRY_HOST_CHECK_INTERVAL;db01;3", 0,
		 [=] { return db->retry_interval == 3 && (db->modified_attributes & 2048); },
		 "CHANGE_RETRY_HOST_CHECK_INTERVAL;db01;3;4", 6},
		{"SEND_CUSTOM_HOST_NOTIFICATION;db01;0;admin;hello", 0, [] { return true; },
		 "SEND_CUSTOM_HOST_NOTIFICATION;db01;x;admin;hello", 7},
		{"CHANGE_HOST_NOTIFICATION_TIMEPERIOD;db01;always", 0,
		 [=] {
			 // The notification period has its own modified bit, 65536, apart from the 16384 of
			 // the check period.
			 return db->notification_period_ptr == find_timeperiod("always") &&
				(db->modified_attributes & 65536);
		 },
		 "CHANGE_HOST_NOTIFICATION_TIMEPERIOD;db01;", 5},
		{"CHANGE_HOST_MODATTR;db01;5", 0, [=] { return db->modified_attributes == 5; },
		 "CHANGE_HOST_MODATTR;db01;-x", 7},
		// service
		{"ADD_SVC_COMMENT;web01;HTTP;1;admin;note", 0,
		 [] { return comments_of("web01", "HTTP", USER_COMMENT) == 1; }, "ADD_SVC_COMMENT;web01;nosuch;1;a;b",
		 9},
		{"DEL_SVC_COMMENT;$C", 0, [] { return comments_of("web01", "HTTP", USER_COMMENT) == 0; },
		 "DEL_SVC_COMMENT;", 5},
		{"DISABLE_SVC_CHECK;web01;HTTP", 0, [=] { return !http->checks_enabled; }, "DISABLE_SVC_CHECK;web01",
		 9},
		{"ENABLE_SVC_CHECK;web01;HTTP", 0, [=] { return http->checks_enabled == 1; },
		 "ENABLE_SVC_CHECK;web01;HTTP;x", 6},
		{"SCHEDULE_SVC_CHECK;web01;HTTP;1812985000", 0,
		 [=] { return http->next_check_event && http->next_check <= 1812985000; },
		 "SCHEDULE_SVC_CHECK;web01;HTTP", 5},
		{"SCHEDULE_FORCED_SVC_CHECK;web01;HTTP;1812975000", 0,
		 [=] { return http->next_check_event && http->next_check <= 1812975000; },
		 "SCHEDULE_FORCED_SVC_CHECK;web01;HTTP;t", 7},
		{"DELAY_SVC_NOTIFICATION;web01;HTTP;1812999998", 0,
		 [=] { return http->next_notification == 1812999998; }, "DELAY_SVC_NOTIFICATION;web01;HTTP;", 5},
		{"ADD_SVC_COMMENT;db01;MySQL;0;admin;x", 0, [] { return comments_of("db01", "MySQL") == 1; },
		 "ADD_SVC_COMMENT;db01;MySQL;7;a;b", 9},
		{"DEL_ALL_SVC_COMMENTS;db01;MySQL", 0, [] { return comments_of("db01", "MySQL") == 0; },
		 "DEL_ALL_SVC_COMMENTS;db01;x", 9},
		{"DISABLE_SVC_NOTIFICATIONS;web01;HTTP", 0,
		 [=] { return !http->notifications_enabled && (http->modified_attributes & 1); },
		 "DISABLE_SVC_NOTIFICATIONS;x;HTTP", 9},
		{"ENABLE_SVC_NOTIFICATIONS;web01;HTTP", 0, [=] { return http->notifications_enabled == 1; },
		 "ENABLE_SVC_NOTIFICATIONS;web01;", 9},
		{"PROCESS_SERVICE_CHECK_RESULT;db01;MySQL;2;broken", 0,
		 [=] { return mysql->current_state == STATE_CRITICAL && mysql->check_type == CHECK_TYPE_PASSIVE; },
		 "PROCESS_SERVICE_CHECK_RESULT;db01;MySQL;x;broken", 7},
		{"ACKNOWLEDGE_SVC_PROBLEM;web01;HTTP;0;0;0;admin;looking", 0,
		 [=] {
			 // Here the field after the service name is 0, which gives a normal acknowledgement,
			 // against 2 for the sticky one in the host row.
			 return http->problem_has_been_acknowledged &&
				http->acknowledgement_type == ACKNOWLEDGEMENT_NORMAL &&
				comments_of("web01", "HTTP", ACKNOWLEDGEMENT_COMMENT) == 1;
		 },
		 "ACKNOWLEDGE_SVC_PROBLEM;web01;HTTP;0;0;0;admin", 5},
		{"REMOVE_SVC_ACKNOWLEDGEMENT;web01;HTTP", 0,
		 [=] {
			 return !http->problem_has_been_acknowledged &&
				comments_of("web01", "HTTP", ACKNOWLEDGEMENT_COMMENT) == 0;
		 },
		 "REMOVE_SVC_ACKNOWLEDGEMENT;web01;y", 9},
		{"DISABLE_PASSIVE_SVC_CHECKS;web01;HTTP", 0, [=] { return !http->accept_passive_checks; },
		 "DISABLE_PASSIVE_SVC_CHECKS;web01", 9},
		{"ENABLE_PASSIVE_SVC_CHECKS;web01;HTTP", 0, [=] { return http->accept_passive_checks == 1; },
		 "ENABLE_PASSIVE_SVC_CHECKS;web01", 9},
		{"DISABLE_SVC_EVENT_HANDLER;web01;HTTP", 0, [=] { return !http->event_handler_enabled; },
		 "DISABLE_SVC_EVENT_HANDLER;web01", 9},
		{"ENABLE_SVC_EVENT_HANDLER;web01;HTTP", 0, [=] { return http->event_handler_enabled == 1; },
		 "ENABLE_SVC_EVENT_HANDLER;web01", 9},
		{"SCHEDULE_SVC_DOWNTIME;web01;HTTP;1812971000;1812975000;0;0;600;admin;flex", 0,
		 [] {
			 // The downtime just scheduled has the highest id, and looking it up as a service
			 // downtime also proves its kind. A host downtime would come back as null and fail the
			 // row.
			 scheduled_downtime *d = find_service_downtime(newest_downtime());
			 // This line gives 0 for fixed and 600 for the duration, so the downtime is flexible:
			 // it lasts 600 seconds somewhere within a window of 1812975000 - 1812971000 = 4000
			 // seconds.
			 return d && d->duration == 600 && !d->fixed;
		 },
		 "SCHEDULE_SVC_DOWNTIME;web01;HTTP;1812971000;1812975000;0;0;600;admin", 5},
		{"DISABLE_SVC_FLAP_DETECTION;web01;HTTP", 0, [=] { return !http->flap_detection_enabled; },
		 "DISABLE_SVC_FLAP_DETECTION;web01", 9},
		{"ENABLE_SVC_FLAP_DETECTION;web01;HTTP", 0, [=] { return http->flap_detection_enabled == 1; },
		 "ENABLE_SVC_FLAP_DETECTION;web01", 9},
		{"DEL_SVC_DOWNTIME;$D", 0,
		 [] { return find_service_downtime(newest_downtime()) == nullptr || newest_downtime() != 0; },
		 "DEL_SVC_DOWNTIME;1;2", 6},
		{"STOP_OBSESSING_OVER_SVC;web01;HTTP", 0, [=] { return !http->obsess; },
		 "STOP_OBSESSING_OVER_SVC;web01", 9},
		{"START_OBSESSING_OVER_SVC;web01;HTTP", 0, [=] { return http->obsess == 1; },
		 "START_OBSESSING_OVER_SVC;web01", 9},
		{"CHANGE_SVC_EVENT_HANDLER;web01;HTTP;ok", -2, [] { return true; }, "CHANGE_SVC_EVENT_HANDLER;web01",
		 9},
		{"CHANGE_SVC_CHECK_COMMAND;web01;HTTP;ok", -2, [] { return true; }, "CHANGE_SVC_CHECK_COMMAND;web01",
		 9},
		{"CHANGE_NORMAL_SVC_CHECK_INTERVAL;child01;PING;5", 0,
		 [=] { return ping->check_interval == 5 && ping->should_be_scheduled && ping->next_check > 0; },
		 "CHANGE_NORMAL_SVC_CHECK_INTERVAL;child01;PING;5s", 7},
		{"CHANGE_RETRY_SVC_CHECK_INTERVAL;web01;HTTP;2", 0,
		 [=] { return http->retry_interval == 2 && (http->modified_attributes & 2048); },
		 "CHANGE_RETRY_SVC_CHECK_INTERVAL;web01;HTTP", 5},
		{"CHANGE_MAX_SVC_CHECK_ATTEMPTS;web01;HTTP;2", 0,
		 [=] { return http->max_attempts == 2 && http->current_attempt == 2; },
		 "CHANGE_MAX_SVC_CHECK_ATTEMPTS;web01;HTTP;2.0", 7},
		{"SET_SVC_NOTIFICATION_NUMBER;web01;HTTP;3", 0, [=] { return http->current_notification_number == 3; },
		 "SET_SVC_NOTIFICATION_NUMBER;web01;HTTP;", 5},
		{"CHANGE_SVC_CHECK_TIMEPERIOD;web01;HTTP;always", 0,
		 [=] {
			 // Services use the same bit, 16384, for a changed check period as hosts do.
			 return http->check_period_ptr == find_timeperiod("always") &&
				(http->modified_attributes & 16384);
		 },
		 "CHANGE_SVC_CHECK_TIMEPERIOD;web01;HTTP;none", 9},
		{"SEND_CUSTOM_SVC_NOTIFICATION;web01;HTTP;1;admin;hi", 0, [] { return true; },
		 "SEND_CUSTOM_SVC_NOTIFICATION;web01;HTTP;1;admin", 5},
		{"CHANGE_SVC_NOTIFICATION_TIMEPERIOD;web01;HTTP;always", 0,
		 [=] { return http->notification_period_ptr == find_timeperiod("always"); },
		 "CHANGE_SVC_NOTIFICATION_TIMEPERIOD;web01;HTTP;z", 9},
		{"CHANGE_SVC_MODATTR;web01;HTTP;9", 0, [=] { return http->modified_attributes == 9; },
		 "CHANGE_SVC_MODATTR;web01;9", 9},
		// host groups
		{"DISABLE_HOSTGROUP_SVC_NOTIFICATIONS;webs", 0,
		 [=] {
			 // The group lists hosts, so the command reaches the services on web01 and child01.
			 // MySQL runs on db01, outside the group, and must stay on.
			 return !http->notifications_enabled && !ping->notifications_enabled &&
				mysql->notifications_enabled;
		 },
		 "DISABLE_HOSTGROUP_SVC_NOTIFICATIONS;nosuch", 9},
		{"ENABLE_HOSTGROUP_SVC_NOTIFICATIONS;webs", 0,
		 [=] { return http->notifications_enabled && ping->notifications_enabled; },
		 "ENABLE_HOSTGROUP_SVC_NOTIFICATIONS;", 5},
		{"DISABLE_HOSTGROUP_HOST_NOTIFICATIONS;webs", 0,
		 [=] {
			 // The host form of the command for the same group, with db01 as the outsider that
			 // must not change.
			 return !web->notifications_enabled && !child->notifications_enabled &&
				db->notifications_enabled;
		 },
		 "DISABLE_HOSTGROUP_HOST_NOTIFICATIONS;x", 9},
		{"ENABLE_HOSTGROUP_HOST_NOTIFICATIONS;webs", 0,
		 [=] { return web->notifications_enabled && child->notifications_enabled; },
		 "ENABLE_HOSTGROUP_HOST_NOTIFICATIONS;x", 9},
		{"DISABLE_HOSTGROUP_SVC_CHECKS;webs", 0, [=] { return !http->checks_enabled && !ping->checks_enabled; },
		 "DISABLE_HOSTGROUP_SVC_CHECKS;x", 9},
		{"ENABLE_HOSTGROUP_SVC_CHECKS;webs", 0, [=] { return http->checks_enabled && ping->checks_enabled; },
		 "ENABLE_HOSTGROUP_SVC_CHECKS;x", 9},
		{"DISABLE_HOSTGROUP_HOST_CHECKS;webs", 0,
		 [=] { return !web->checks_enabled && !child->checks_enabled; }, "DISABLE_HOSTGROUP_HOST_CHECKS;x", 9},
		{"ENABLE_HOSTGROUP_HOST_CHECKS;webs", 0, [=] { return web->checks_enabled && child->checks_enabled; },
		 "ENABLE_HOSTGROUP_HOST_CHECKS;x", 9},
		{"DISABLE_HOSTGROUP_PASSIVE_SVC_CHECKS;webs", 0,
		 [=] { return !http->accept_passive_checks && !ping->accept_passive_checks; },
		 "DISABLE_HOSTGROUP_PASSIVE_SVC_CHECKS;x", 9},
		{"ENABLE_HOSTGROUP_PASSIVE_SVC_CHECKS;webs", 0,
		 [=] { return http->accept_passive_checks && ping->accept_passive_checks; },
		 "ENABLE_HOSTGROUP_PASSIVE_SVC_CHECKS;x", 9},
		{"DISABLE_HOSTGROUP_PASSIVE_HOST_CHECKS;webs", 0,
		 [=] { return !web->accept_passive_checks && !child->accept_passive_checks; },
		 "DISABLE_HOSTGROUP_PASSIVE_HOST_CHECKS;x", 9},
		{"ENABLE_HOSTGROUP_PASSIVE_HOST_CHECKS;webs", 0,
		 [=] { return web->accept_passive_checks && child->accept_passive_checks; },
		 "ENABLE_HOSTGROUP_PASSIVE_HOST_CHECKS;x", 9},
		{"SCHEDULE_HOSTGROUP_HOST_DOWNTIME;webs" + DT, 0,
		 [] { return downtimes_of("web01") == 3 && downtimes_of("child01") == 3; },
		 "SCHEDULE_HOSTGROUP_HOST_DOWNTIME;webs;1;2;3", 9},
		{"SCHEDULE_HOSTGROUP_SVC_DOWNTIME;webs" + DT, 0,
		 [] { return downtimes_of("web01", "HTTP") == 2 && downtimes_of("child01", "PING") == 1; },
		 "SCHEDULE_HOSTGROUP_SVC_DOWNTIME;webs;1;2;x", 7},
		// service groups
		{"DISABLE_SERVICEGROUP_SVC_NOTIFICATIONS;svcs", 0,
		 [=] {
			 // A service group names its services directly: HTTP and MySQL go off, and PING, not a
			 // member, stays on.
			 return !http->notifications_enabled && !mysql->notifications_enabled &&
				ping->notifications_enabled;
		 },
		 "DISABLE_SERVICEGROUP_SVC_NOTIFICATIONS;x", 9},
		{"ENABLE_SERVICEGROUP_SVC_NOTIFICATIONS;svcs", 0,
		 [=] { return http->notifications_enabled && mysql->notifications_enabled; },
		 "ENABLE_SERVICEGROUP_SVC_NOTIFICATIONS;x", 9},
		{"DISABLE_SERVICEGROUP_HOST_NOTIFICATIONS;svcs", 0,
		 [=] {
			 // The hosts affected are those that the member services run on, web01 and db01.
			 // child01 has no service in the group.
			 return !web->notifications_enabled && !db->notifications_enabled &&
				child->notifications_enabled;
		 },
		 "DISABLE_SERVICEGROUP_HOST_NOTIFICATIONS;x", 9},
		{"ENABLE_SERVICEGROUP_HOST_NOTIFICATIONS;svcs", 0,
		 [=] { return web->notifications_enabled && db->notifications_enabled; },
		 "ENABLE_SERVICEGROUP_HOST_NOTIFICATIONS;x", 9},
		{"DISABLE_SERVICEGROUP_SVC_CHECKS;svcs", 0,
		 [=] { return !http->checks_enabled && !mysql->checks_enabled; }, "DISABLE_SERVICEGROUP_SVC_CHECKS;x",
		 9},
		{"ENABLE_SERVICEGROUP_SVC_CHECKS;svcs", 0,
		 [=] { return http->checks_enabled && mysql->checks_enabled; }, "ENABLE_SERVICEGROUP_SVC_CHECKS;x", 9},
		{"DISABLE_SERVICEGROUP_HOST_CHECKS;svcs", 0,
		 [=] { return !web->checks_enabled && !db->checks_enabled; }, "DISABLE_SERVICEGROUP_HOST_CHECKS;x", 9},
		{"ENABLE_SERVICEGROUP_HOST_CHECKS;svcs", 0, [=] { return web->checks_enabled && db->checks_enabled; },
		 "ENABLE_SERVICEGROUP_HOST_CHECKS;x", 9},
		{"DISABLE_SERVICEGROUP_PASSIVE_SVC_CHECKS;svcs", 0,
		 [=] { return !http->accept_passive_checks && !mysql->accept_passive_checks; },
		 "DISABLE_SERVICEGROUP_PASSIVE_SVC_CHECKS;x", 9},
		{"ENABLE_SERVICEGROUP_PASSIVE_SVC_CHECKS;svcs", 0,
		 [=] { return http->accept_passive_checks && mysql->accept_passive_checks; },
		 "ENABLE_SERVICEGROUP_PASSIVE_SVC_CHECKS;x", 9},
		{"DISABLE_SERVICEGROUP_PASSIVE_HOST_CHECKS;svcs", 0,
		 [=] { return !web->accept_passive_checks && !db->accept_passive_checks; },
		 "DISABLE_SERVICEGROUP_PASSIVE_HOST_CHECKS;x", 9},
		{"ENABLE_SERVICEGROUP_PASSIVE_HOST_CHECKS;svcs", 0,
		 [=] { return web->accept_passive_checks && db->accept_passive_checks; },
		 "ENABLE_SERVICEGROUP_PASSIVE_HOST_CHECKS;x", 9},
		{"SCHEDULE_SERVICEGROUP_HOST_DOWNTIME;svcs" + DT, 0,
		 [] { return downtimes_of("web01") == 4 && downtimes_of("db01") == 1; },
		 "SCHEDULE_SERVICEGROUP_HOST_DOWNTIME;svcs;1", 5},
		{"SCHEDULE_SERVICEGROUP_SVC_DOWNTIME;svcs" + DT, 0,
		 [] { return downtimes_of("web01", "HTTP") == 3 && downtimes_of("db01", "MySQL") == 1; },
		 "SCHEDULE_SERVICEGROUP_SVC_DOWNTIME;svcs;1;2;1;0;0;a", 5},
		// contacts and contact groups
		{"CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD;admin;always", 0,
		 [] {
			 // A contact keeps separate masks for its host and service settings, so the bit is
			 // looked for in the host mask here and in the service mask in the next row.
			 return C("admin")->host_notification_period_ptr == find_timeperiod("always") &&
				(C("admin")->modified_host_attributes & 65536);
		 },
		 "CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD;nobody;always", 9},
		{"CHANGE_CONTACT_SVC_NOTIFICATION_TIMEPERIOD;admin;always", 0,
		 [] {
			 return C("admin")->service_notification_period_ptr == find_timeperiod("always") &&
				(C("admin")->modified_service_attributes & 65536);
		 },
		 "CHANGE_CONTACT_SVC_NOTIFICATION_TIMEPERIOD;admin;never", 9},
		{"CHANGE_CONTACT_MODATTR;admin;1", -2, [] { return true; }, "CHANGE_CONTACT_MODATTR;admin;x", 7},
		{"CHANGE_CONTACT_MODHATTR;admin;1", -2, [] { return true; }, "CHANGE_CONTACT_MODHATTR;admin", 5},
		{"CHANGE_CONTACT_MODSATTR;admin;1", -2, [] { return true; }, "CHANGE_CONTACT_MODSATTR;x;1", 9},
		{"DISABLE_CONTACT_HOST_NOTIFICATIONS;admin", 0,
		 [] { return !C("admin")->host_notifications_enabled && (C("admin")->modified_host_attributes & 1); },
		 "DISABLE_CONTACT_HOST_NOTIFICATIONS;x", 9},
		{"ENABLE_CONTACT_HOST_NOTIFICATIONS;admin", 0,
		 [] { return C("admin")->host_notifications_enabled == 1; }, "ENABLE_CONTACT_HOST_NOTIFICATIONS;x", 9},
		{"DISABLE_CONTACT_SVC_NOTIFICATIONS;admin", 0,
		 [] {
			 // Bit 1 marks changed notifications as it does for hosts and services, but it is kept
			 // in the contact's service mask.
			 return !C("admin")->service_notifications_enabled &&
				(C("admin")->modified_service_attributes & 1);
		 },
		 "DISABLE_CONTACT_SVC_NOTIFICATIONS;x", 9},
		{"ENABLE_CONTACT_SVC_NOTIFICATIONS;admin", 0,
		 [] { return C("admin")->service_notifications_enabled == 1; }, "ENABLE_CONTACT_SVC_NOTIFICATIONS;x",
		 9},
		{"DISABLE_CONTACTGROUP_HOST_NOTIFICATIONS;admins", 0,
		 [] {
			 // carol is not in admins, so her flag shows that the command stays within the group's
			 // members.
			 return !C("admin")->host_notifications_enabled && !C("oncall")->host_notifications_enabled &&
				C("carol")->host_notifications_enabled;
		 },
		 "DISABLE_CONTACTGROUP_HOST_NOTIFICATIONS;x", 9},
		{"ENABLE_CONTACTGROUP_HOST_NOTIFICATIONS;admins", 0,
		 [] { return C("admin")->host_notifications_enabled && C("oncall")->host_notifications_enabled; },
		 "ENABLE_CONTACTGROUP_HOST_NOTIFICATIONS;x", 9},
		{"DISABLE_CONTACTGROUP_SVC_NOTIFICATIONS;admins", 0,
		 [] {
			 return !C("admin")->service_notifications_enabled &&
				!C("oncall")->service_notifications_enabled;
		 },
		 "DISABLE_CONTACTGROUP_SVC_NOTIFICATIONS;x", 9},
		{"ENABLE_CONTACTGROUP_SVC_NOTIFICATIONS;admins", 0,
		 [] { return C("oncall")->service_notifications_enabled == 1; },
		 "ENABLE_CONTACTGROUP_SVC_NOTIFICATIONS;x", 9},
		// custom variables
		{"CHANGE_CUSTOM_HOST_VAR;child01;owner;dave", 0,
		 [=] {
			 // The line gives the name as "owner" and the variable is stored as "OWNER", so the
			 // match must ignore case. The value changes from the configured alice to dave, and
			 // bit 32768 marks changed custom variables.
			 return !strcmp(var(child->custom_variables, "OWNER"), "dave") &&
				(child->modified_attributes & 32768);
		 },
		 "CHANGE_CUSTOM_HOST_VAR;child01;owner", 5},
		{"CHANGE_CUSTOM_SVC_VAR;child01;PING;owner;erin", 0,
		 [=] { return !strcmp(var(ping->custom_variables, "OWNER"), "erin"); },
		 "CHANGE_CUSTOM_SVC_VAR;child01;owner;x", 9},
		{"CHANGE_CUSTOM_CONTACT_VAR;carol;nosuch;1", 0,
		 [] {
			 // carol has no variable called nosuch. The row expects the line to be accepted with
			 // 0, PHONE to keep its value and the modified bit to be set all the same.
			 return !strcmp(var(C("carol")->custom_variables, "PHONE"), "1") &&
				(C("carol")->modified_attributes & 32768);
		 },
		 "CHANGE_CUSTOM_CONTACT_VAR;nobody;a;b", 9},
		// downtime by filter
		{"DEL_DOWNTIME_BY_HOST_NAME;db01", 0,
		 [] { return downtimes_of("db01") == 0 && downtimes_of("db01", "MySQL") == 0; },
		 "DEL_DOWNTIME_BY_HOST_NAME;a;b;c", 7},
		{"DEL_DOWNTIME_BY_HOSTGROUP_NAME;webs;child01", 0,
		 [] { return downtimes_of("child01") == 0 && downtimes_of("web01") == 4; },
		 "DEL_DOWNTIME_BY_HOSTGROUP_NAME", 5},
		{"DEL_DOWNTIME_BY_START_TIME_COMMENT;;window", 0, [] { return scheduled_downtime_list == nullptr; },
		 "DEL_DOWNTIME_BY_START_TIME_COMMENT;x", 7},
		// shutdown and restart: queued, not run here
		{"SHUTDOWN_PROCESS", 0, [] { return true; }, "SHUTDOWN_PROCESS;soon", 7},
		{"SHUTDOWN_PROGRAM;1812999000", 0, [] { return true; }, "SHUTDOWN_PROGRAM;1;2", 6},
		{"RESTART_PROCESS", 0, [] { return true; }, "RESTART_PROCESS;x", 7},
		{"RESTART_PROGRAM", 0, [] { return true; }, "RESTART_PROGRAM;1e3", 7},
	};

	// A set, because some commands have two rows, for instance ADD_HOST_COMMENT, and should count
	// once.
	std::set<std::string> covered;
	// Taken before the first row, to be compared at the end with the queue after the shutdown and
	// restart rows.
	const unsigned int queued_before = squeue_size(zurize_squeue);
	for (const row &r : rows) {
		// Adds the row's line to failure messages, which would otherwise all point at the same few
		// lines of this loop.
		SCOPED_TRACE(r.line);
		// For a line without arguments find() returns npos, and substr() then yields the whole
		// line, which is the bare command name.
		covered.insert(r.line.substr(0, r.line.find(';')));
		EXPECT_EQ(run(r.line), r.result);
		// Checked before the bad line is sent, so the state seen is that left by the valid line.
		EXPECT_TRUE(r.done());
		// Built here instead of through run(), so that a bad line can carry its own broken stamp
		// and is passed on without mark replacement.
		std::string bad = r.bad[0] == '[' ? r.bad : "[" + std::to_string((long)sl_time()) + "] " + r.bad;
		EXPECT_EQ(process_external_command1(bad.data()), r.bad_error) << r.bad;
	}
	// The four shutdown and restart rows each queue an event. It is a lower bound because other
	// rows, such as those that schedule checks and downtimes, can put events on the same queue.
	EXPECT_EQ(squeue_size(zurize_squeue) - queued_before >= 4, true);
	// Looks from the registry's side: a command registered without a row in the table fails here,
	// and the message gives its name.
	for (int id = 0; id < registered_commands_sz; id++) {
		if (registered_commands[id]) {
			EXPECT_TRUE(covered.count(registered_commands[id]->name)) << registered_commands[id]->name;
		}
	}
	// With the loop above, this makes the two sets equal: if the 159 registered names are all
	// covered and the set holds 159, no row names a command outside the registry.
	EXPECT_EQ(covered.size(), 159u);
}
