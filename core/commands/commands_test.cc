// Tests of the external command framework through its real parser, on an object model read
// by the real readers, with the real main log in a temporary folder.
#include <sentrel/commands.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sentrel/checks.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>

#include "neb_listener.h"
#include "object_load_testing.h"

namespace {

// SetUp appends this text to the base configuration, which has to supply the names used but not
// defined here, such as tpl, stpl and admin. The tests depend on the asymmetry: disk exists only
// on web1 and http only on web2, and webs is a host group but no service group, so a lookup of the
// wrong kind or on the wrong host fails. Renaming an object or changing an address breaks
// expectations spread over the whole file.
const char *const model = R"(
define host {
	use tpl
	host_name web1
	address 10.0.0.1
	contacts admin
}
define host {
	use tpl
	host_name web2
	address 10.0.0.2
	contacts admin
}
define service {
	use stpl
	host_name web1
	service_description disk
	contacts admin
}
define service {
	use stpl
	host_name web2
	service_description http
	contacts admin
}
define hostgroup {
	hostgroup_name webs
	members web1,web2
}
define servicegroup {
	servicegroup_name disks
	members web1,disk
}
define contactgroup {
	contactgroup_name admins
	members admin
}
)";

// One message passed to the log hook, with the text held as a copy. The type is a mask of NSLOG
// bits and is compared whole, so an additional bit fails a test just as a missing one does.
struct heard {
	std::string text;
	unsigned long type;
};
std::vector<heard> log_lines;
// SetUp installs this as log_announce_hook. The time is dropped, so no expectation depends on the
// clock.
void hear(const char *text, unsigned long type, time_t) { log_lines.push_back({text, type}); }

// External-command records the brokers heard, copied during their walk.
struct broker_call {
	// The first number is the NEBTYPE of the event, start or end. The second identifies the
	// command: its registered id, for example 2 for DEL_HOST_COMMENT, or CMD_CUSTOM_COMMAND.
	int type, command_type;
	time_t entry_time;
	std::string name, args;
};
std::vector<broker_call> broker_calls;
// Null strings are stored as empty ones, because a std::string must not be built from a null
// pointer. A test therefore cannot tell a null argument string from an empty one in these records.
int hear_command(int, void *data) {
	auto *ds = static_cast<nebstruct_external_command_data *>(data);
	broker_calls.push_back({ds->type, ds->command_type, ds->entry_time,
				ds->command_string ? ds->command_string : "",
				ds->command_args ? ds->command_args : ""});
	return 0;
}

// What the test handlers saw: command name and each argument as text, read by name.
std::vector<std::string> handled;
// What record returns for every command. SetUp puts it back to 0, so a test that sets a failure
// code does not affect the next one.
int handler_result = 0;

// Fetches the value through the lookup by name, then lets the argument's declared type choose the
// cast. The value arrives as an untyped pointer, so each case must match how the framework stores
// that type; a wrong cast would read the wrong bytes without any compiler warning.
std::string value_text(const external_command *c, const external_command_argument *a) {
	void *v = command_argument_get_value(c, a->name);
	if (!v)
		return "(none)";
	switch (a->argval->type) {
	case HOST: return ((host *)v)->name;
	// A service is identified by host and description together, so both are shown, as in
	// web1/disk.
	case SERVICE: return std::string(((service *)v)->host_name) + "/" + ((service *)v)->description;
	case CONTACT: return ((contact *)v)->name;
	case CONTACTGROUP: return ((contactgroup *)v)->group_name;
	case HOSTGROUP: return ((hostgroup *)v)->group_name;
	case SERVICEGROUP: return ((servicegroup *)v)->group_name;
	case TIMEPERIOD: return ((timeperiod *)v)->name;
	case STRING: return (const char *)v;
	// A BOOL is held as an int, not as a C++ bool, so it shares the read with INTEGER and prints
	// as 0 or 1.
	case BOOL:
	case INTEGER: return std::to_string(*(int *)v);
	case ULONG: return std::to_string(*(unsigned long *)v);
	case TIMESTAMP: return std::to_string((long)*(time_t *)v);
	// std::to_string writes six decimals, which is why a line with 0.25 is expected as
	// ratio=0.250000.
	case DOUBLE: return std::to_string(*(double *)v);
	default: return "?";
	}
}

// Writes the call as name@time followed by |argument=value in declared order. For example "[1]
// DEL_HOST_COMMENT;5" becomes DEL_HOST_COMMENT@1|comment_id=5. The expected strings in the tests
// are compared with this format exactly.
int record(const external_command *c, time_t entry_time) {
	std::string s = std::string(c->name) + "@" + std::to_string((long)entry_time);
	for (int i = 0; i < c->argc; i++)
		s += "|" + std::string(c->arguments[i]->name) + "=" + value_text(c, c->arguments[i]);
	handled.push_back(s);
	return handler_result;
}

// Its own entry is pushed before the file is read, so it stands ahead of the entries of the
// commands in that file. The result of reading is returned as the handler's result, which is how a
// refused file shows up as -2 from run.
int process_file(const external_command *c, time_t) {
	handled.push_back("PROCESS_FILE");
	return process_requested_command_file((const char *)command_argument_get_value(c, "file_name"),
					      *(int *)command_argument_get_value(c, "delete"));
}

// A small table in the shape of the core's: the framework is tested with it, the core's own
// table is registered elsewhere.
void register_test_commands() {
	// A specification lists type=name pairs separated by semicolons, in the order a line must give
	// the values; an empty and a null one both mean no arguments. The ids matter too: tests call 5
	// and 11 directly, expect 2 in broker records and rely on 18 staying unused.
	struct entry {
		const char *name;
		int id;
		const char *spec;
	} entries[] = {
		{"ADD_HOST_COMMENT", 1, "host=host_name;bool=persistent;str=author;str=comment"},
		{"DEL_HOST_COMMENT", 2, "ulong=comment_id"},
		{"ENABLE_SVC_CHECK", 5, "service=service"},
		{"DISABLE_NOTIFICATIONS", 11, ""},
		{"ENABLE_NOTIFICATIONS", 12, nullptr},
		{"PROCESS_SERVICE_CHECK_RESULT", 30, "service=service;int=status_code;str=plugin_output"},
		{"PROCESS_HOST_CHECK_RESULT", 87, "host=host_name;int=status_code;str=plugin_output"},
		{"ACKNOWLEDGE_SVC_PROBLEM", 34,
		 "service=service;int=sticky;bool=notify;bool=persistent;str=author;str=comment"},
		{"ENABLE_SERVICEGROUP_SVC_CHECKS", 113, "servicegroup=servicegroup_name"},
		{"ENABLE_CONTACTGROUP_HOST_NOTIFICATIONS", 154, "contactgroup=contactgroup_name"},
		{"CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD", 163,
		 "contact=contact_name;timeperiod=notification_timeperiod"},
		{"ENABLE_HOSTGROUP_HOST_CHECKS", 103, "hostgroup=hostgroup_name"},
		{"SET_RATIO", 150, "double=ratio"},
		{"SCHEDULE_SVC_CHECK", 7, "service=service;timestamp=check_time"},
	};
	// command_register returns the id it used, so comparing it with the requested one catches both
	// a refusal and a different slot.
	for (const entry &e : entries) {
		external_command *c = command_create(e.name, record, "test", e.spec);
		ASSERT_NE(c, nullptr) << e.name;
		ASSERT_EQ(command_register(c, e.id), e.id) << e.name;
	}
	// Arguments from a specification are mandatory, so optional ones are added one by one with a
	// default. The defaults are copied, which lets the address of this local be passed although
	// the command outlives the function.
	time_t zero = 0;
	external_command *shutdown = command_create("SHUTDOWN_PROCESS", record, "test", nullptr);
	command_argument_add(shutdown, "shutdown_time", TIMESTAMP, &zero, nullptr);
	ASSERT_EQ(command_register(shutdown, 14), 14);
	// One mandatory argument followed by three optional ones. The line "webs;;5" thus gives the
	// group, leaves hostname at its empty default, sets the start time to 5 and leaves the comment
	// at its default.
	external_command *del =
		command_create("DEL_DOWNTIME_BY_HOSTGROUP_NAME", record, "test", "hostgroup=hostgroup_name");
	command_argument_add(del, "hostname", STRING, "", nullptr);
	command_argument_add(del, "downtime_start_time", TIMESTAMP, &zero, nullptr);
	command_argument_add(del, "comment", STRING, "", nullptr);
	ASSERT_EQ(command_register(del, 171), 171);
	external_command *pf = command_create("PROCESS_FILE", process_file, "test", "str=file_name;bool=delete");
	ASSERT_EQ(command_register(pf, 146), 146);
}

// Fixture for every test here: it loads the objects, directs log, broker and handler output into
// the vectors above, and registers the small command table. Those vectors and the framework's
// settings are globals, so SetUp must reset whatever a test can change.
class Commands : public ObjectLoad {
protected:
	void SetUp() override {
		ObjectLoad::SetUp();
		// The objects must be loaded before any line is run, since host, service and group
		// arguments are resolved against them. On failure the loader's output is shown and
		// GoogleTest skips the test body.
		ASSERT_EQ(load(std::string(object_load::base) + model), OK) << out;
		verify_config = FALSE;
		daemon_mode = TRUE;
		use_syslog = FALSE;
		// The global owns heap memory from the C allocator, so the old value is released with free
		// and the new one made with strdup. A pointer into a temporary string would dangle as soon
		// as the statement ended.
		free(log_file);
		log_file = strdup((dir / "sentrel.log").c_str());
		logging_options = NSLOG_ALL_NAMED_TYPES;
		// Both switches start on, so commands and passive results are logged unless a test turns
		// one off.
		log_external_commands = log_passive_checks = 1;
		listener = std::make_unique<neb_listener>(std::initializer_list<int>{NEBCALLBACK_EXTERNAL_COMMAND_DATA},
							  BROKER_EXTERNALCOMMAND_DATA, hear_command);
		log_announce_hook = hear;
		log_lines.clear();
		handled.clear();
		handler_result = 0;
		broker_calls.clear();
		init_check_stats();
		// The register must be set up before anything is added to it. Its 200 slots hold the fixed
		// ids of the test table, the highest being 171.
		registered_commands_init(200);
		register_test_commands();
		// Cleared a second time so that anything logged while registering is not counted as output
		// of the test.
		log_lines.clear();
	}
	// Undoes SetUp while the temporary folder still belongs to the test. Some Registry tests have
	// already emptied the register, so registered_commands_deinit has to accept being called
	// twice.
	void TearDown() override {
		registered_commands_deinit();
		listener.reset();
		log_announce_hook = nullptr;
		close_log_file();
		// Tests that enable PROCESS_FILE set this with strdup. Freeing and clearing it returns the
		// next test to the disabled state; free accepts the null left by tests that never set it.
		free(process_file_path);
		process_file_path = nullptr;
		ObjectLoad::TearDown();
	}
	// process_external_command1 takes a writable buffer, so the line is copied first and the
	// caller's text, often a literal, is left alone. The return value is the parse error or the
	// handler's own result.
	int run(const std::string &line) {
		std::string copy = line;
		return process_external_command1(copy.data());
	}
	std::vector<std::string> texts() const {
		std::vector<std::string> t;
		for (const heard &h : log_lines)
			t.push_back(h.text);
		return t;
	}

	std::unique_ptr<neb_listener> listener;
};

// One line with everything it should cause. The results are plain numbers whose texts ErrorTexts
// pins down, for example 5 for a missing argument and 9 for an invalid value.
struct line_case {
	const char *line;
	int result;
	const char *handled;  // what the handler saw, or null when it must not run
	const char *log;      // the main-log line
};

// The cases fix how fields are split. A service takes two fields, so "web1" alone is invalid while
// "web1;disk" is one argument. A final string takes the rest of the line, semicolons included:
// "first; second" stays whole. For other types a trailing semicolon opens another field, so
// "DEL_HOST_COMMENT;5;" has too many arguments, whereas a command with no arguments at all ignores
// what follows its name. An empty mandatory field counts as missing, not as an empty value.
std::vector<line_case> line_cases() {
	// Refused control characters appear in the log as \x and two hex digits, so a line feed in a
	// comment cannot begin a log line of its own. In the first such case the literal is split
	// after \x01 because C++ would otherwise take the following b as part of the hex escape.
	return {
		{"[1] DISABLE_NOTIFICATIONS", 0, "DISABLE_NOTIFICATIONS@1", "EXTERNAL COMMAND: DISABLE_NOTIFICATIONS;"},
		{"[1] DISABLE_NOTIFICATIONS;x", 0, "DISABLE_NOTIFICATIONS@1",
		 "EXTERNAL COMMAND: DISABLE_NOTIFICATIONS;x"},
		{"  [7] ENABLE_NOTIFICATIONS \n", 0, "ENABLE_NOTIFICATIONS@7",
		 "EXTERNAL COMMAND: ENABLE_NOTIFICATIONS;"},
		{"[1]DISABLE_NOTIFICATIONS", 1, nullptr,
		 "Warning: External command parse error [1]DISABLE_NOTIFICATIONS (Unknown or unsupported command)"},
		{"[1] NO_SUCH_COMMAND;a", 1, nullptr,
		 "Warning: External command parse error [1] NO_SUCH_COMMAND;a (Unknown or unsupported command)"},
		{"[1] disable_notifications", 1, nullptr,
		 "Warning: External command parse error [1] disable_notifications (Unknown or unsupported command)"},
		{"1] DISABLE_NOTIFICATIONS", 2, nullptr,
		 "Warning: External command parse error 1] DISABLE_NOTIFICATIONS (Malformed command)"},
		{"[x1] DISABLE_NOTIFICATIONS", 2, nullptr,
		 "Warning: External command parse error [x1] DISABLE_NOTIFICATIONS (Malformed command)"},
		{"[] DISABLE_NOTIFICATIONS", 2, nullptr,
		 "Warning: External command parse error [] DISABLE_NOTIFICATIONS (Malformed command)"},
		{"[1", 2, nullptr, "Warning: External command parse error [1 (Malformed command)"},
		{"[1]", 2, nullptr, "Warning: External command parse error [1] (Malformed command)"},
		{"", 2, nullptr, "Warning: External command parse error  (Malformed command)"},
		{"[1] ADD_HOST_COMMENT;web1;1;admin;first; second", 0,
		 "ADD_HOST_COMMENT@1|host_name=web1|persistent=1|author=admin|comment=first; second",
		 "EXTERNAL COMMAND: ADD_HOST_COMMENT;web1;1;admin;first; second"},
		{"[1] ADD_HOST_COMMENT;web1;1;admin;trailing;", 0,
		 "ADD_HOST_COMMENT@1|host_name=web1|persistent=1|author=admin|comment=trailing;",
		 "EXTERNAL COMMAND: ADD_HOST_COMMENT;web1;1;admin;trailing;"},
		{"[1] ADD_HOST_COMMENT;web1;2;a;b", 9, nullptr,
		 "Warning: External command parse error [1] ADD_HOST_COMMENT;web1;2;a;b (Invalid value)"},
		{"[1] ADD_HOST_COMMENT;web1;x;a;b", 7, nullptr,
		 "Warning: External command parse error [1] ADD_HOST_COMMENT;web1;x;a;b (Wrong type for argument)"},
		{"[1] ADD_HOST_COMMENT;nohost;1;a;b", 9, nullptr,
		 "Warning: External command parse error [1] ADD_HOST_COMMENT;nohost;1;a;b (Invalid value)"},
		{"[1] ADD_HOST_COMMENT;web1;1;a", 5, nullptr,
		 "Warning: External command parse error [1] ADD_HOST_COMMENT;web1;1;a (Missing argument)"},
		{"[1] ADD_HOST_COMMENT;web1;;a;b", 5, nullptr,
		 "Warning: External command parse error [1] ADD_HOST_COMMENT;web1;;a;b (Missing argument)"},
		{"[1] DEL_HOST_COMMENT;5", 0, "DEL_HOST_COMMENT@1|comment_id=5",
		 "EXTERNAL COMMAND: DEL_HOST_COMMENT;5"},
		{"[1] DEL_HOST_COMMENT;5;", 6, nullptr,
		 "Warning: External command parse error [1] DEL_HOST_COMMENT;5; (Too many arguments)"},
		{"[1] DEL_HOST_COMMENT;", 5, nullptr,
		 "Warning: External command parse error [1] DEL_HOST_COMMENT; (Missing argument)"},
		{"[1] DEL_HOST_COMMENT", 5, nullptr,
		 "Warning: External command parse error [1] DEL_HOST_COMMENT (Missing argument)"},
		{"[1] DEL_HOST_COMMENT;5x", 7, nullptr,
		 "Warning: External command parse error [1] DEL_HOST_COMMENT;5x (Wrong type for argument)"},
		{"[1] DEL_HOST_COMMENT;99999999999999999999999", 7, nullptr,
		 "Warning: External command parse error [1] DEL_HOST_COMMENT;99999999999999999999999 (Wrong type for "
		 "argument)"},
		{"[1] ENABLE_SVC_CHECK;web1", 9, nullptr,
		 "Warning: External command parse error [1] ENABLE_SVC_CHECK;web1 (Invalid value)"},
		{"[1] ENABLE_SVC_CHECK;web1;disk", 0, "ENABLE_SVC_CHECK@1|service=web1/disk",
		 "EXTERNAL COMMAND: ENABLE_SVC_CHECK;web1;disk"},
		{"[1] ENABLE_SVC_CHECK;web1;nodisk", 9, nullptr,
		 "Warning: External command parse error [1] ENABLE_SVC_CHECK;web1;nodisk (Invalid value)"},
		{"[1] ENABLE_SVC_CHECK;web1;disk;", 6, nullptr,
		 "Warning: External command parse error [1] ENABLE_SVC_CHECK;web1;disk; (Too many arguments)"},
		{"[1] SCHEDULE_SVC_CHECK;web1;disk;1700000000", 0,
		 "SCHEDULE_SVC_CHECK@1|service=web1/disk|check_time=1700000000",
		 "EXTERNAL COMMAND: SCHEDULE_SVC_CHECK;web1;disk;1700000000"},
		{"[1] ACKNOWLEDGE_SVC_PROBLEM;web1;disk;2;1;0;me;gone; for good", 0,
		 "ACKNOWLEDGE_SVC_PROBLEM@1|service=web1/disk|sticky=2|notify=1|persistent=0|author=me|comment=gone; "
		 "for good",
		 "EXTERNAL COMMAND: ACKNOWLEDGE_SVC_PROBLEM;web1;disk;2;1;0;me;gone; for good"},
		{"[1] ENABLE_SERVICEGROUP_SVC_CHECKS;disks", 0,
		 "ENABLE_SERVICEGROUP_SVC_CHECKS@1|servicegroup_name=disks",
		 "EXTERNAL COMMAND: ENABLE_SERVICEGROUP_SVC_CHECKS;disks"},
		{"[1] ENABLE_SERVICEGROUP_SVC_CHECKS;webs", 9, nullptr,
		 "Warning: External command parse error [1] ENABLE_SERVICEGROUP_SVC_CHECKS;webs (Invalid value)"},
		{"[1] ENABLE_CONTACTGROUP_HOST_NOTIFICATIONS;admins", 0,
		 "ENABLE_CONTACTGROUP_HOST_NOTIFICATIONS@1|contactgroup_name=admins",
		 "EXTERNAL COMMAND: ENABLE_CONTACTGROUP_HOST_NOTIFICATIONS;admins"},
		{"[1] CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD;oncall;always", 0,
		 "CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD@1|contact_name=oncall|notification_timeperiod=always",
		 "EXTERNAL COMMAND: CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD;oncall;always"},
		{"[1] CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD;nobody;always", 9, nullptr,
		 "Warning: External command parse error [1] CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD;nobody;always "
		 "(Invalid value)"},
		{"[1] CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD;oncall;never", 9, nullptr,
		 "Warning: External command parse error [1] CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD;oncall;never "
		 "(Invalid value)"},
		{"[1] ENABLE_HOSTGROUP_HOST_CHECKS;webs", 0, "ENABLE_HOSTGROUP_HOST_CHECKS@1|hostgroup_name=webs",
		 "EXTERNAL COMMAND: ENABLE_HOSTGROUP_HOST_CHECKS;webs"},
		{"[1] SET_RATIO;0.25", 0, "SET_RATIO@1|ratio=0.250000", "EXTERNAL COMMAND: SET_RATIO;0.25"},
		{"[1] SET_RATIO;0.25x", 7, nullptr,
		 "Warning: External command parse error [1] SET_RATIO;0.25x (Wrong type for argument)"},
		{"[1] SET_RATIO;abc", 7, nullptr,
		 "Warning: External command parse error [1] SET_RATIO;abc (Wrong type for argument)"},
		{"[1] SHUTDOWN_PROCESS", 0, "SHUTDOWN_PROCESS@1|shutdown_time=0",
		 "EXTERNAL COMMAND: SHUTDOWN_PROCESS;"},
		{"[1] SHUTDOWN_PROCESS;12", 0, "SHUTDOWN_PROCESS@1|shutdown_time=12",
		 "EXTERNAL COMMAND: SHUTDOWN_PROCESS;12"},
		{"[1] DEL_DOWNTIME_BY_HOSTGROUP_NAME", 5, nullptr,
		 "Warning: External command parse error [1] DEL_DOWNTIME_BY_HOSTGROUP_NAME (Missing argument)"},
		{"[1] DEL_DOWNTIME_BY_HOSTGROUP_NAME;webs;;5", 0,
		 "DEL_DOWNTIME_BY_HOSTGROUP_NAME@1|hostgroup_name=webs|hostname=|downtime_start_time=5|comment=",
		 "EXTERNAL COMMAND: DEL_DOWNTIME_BY_HOSTGROUP_NAME;webs;;5"},
		// Control characters other than tab never reach a handler or a log line as they are.
		{"[1] ADD_HOST_COMMENT;web1;1;admin;a\x01"
		 "b",
		 2, nullptr,
		 "Warning: External command parse error [1] ADD_HOST_COMMENT;web1;1;admin;a\\x01b (Malformed command)"},
		{"[1] ADD_HOST_COMMENT;web1;1;admin;forged\nSERVICE ALERT: x", 2, nullptr,
		 "Warning: External command parse error [1] ADD_HOST_COMMENT;web1;1;admin;forged\\x0aSERVICE ALERT: x "
		 "(Malformed command)"},
		{"[1] ADD_HOST_COMMENT;web1;1;admin;a\x7f", 2, nullptr,
		 "Warning: External command parse error [1] ADD_HOST_COMMENT;web1;1;admin;a\\x7f (Malformed command)"},
		{"[1] ADD_HOST_COMMENT;web1;1;admin;tab\there", 0,
		 "ADD_HOST_COMMENT@1|host_name=web1|persistent=1|author=admin|comment=tab\there",
		 "EXTERNAL COMMAND: ADD_HOST_COMMENT;web1;1;admin;tab\there"},
		// Anywhere in a long line: after a tab, inside a run of text, among multi-byte letters.
		{"[1] ADD_HOST_COMMENT;web1;1;admin;\tsome words before \x1b[31m red", 2, nullptr,
		 "Warning: External command parse error [1] ADD_HOST_COMMENT;web1;1;admin;\tsome words before "
		 "\\x1b[31m red (Malformed command)"},
		{"[1] ADD_HOST_COMMENT;web1;1;admin;abcdefgh\x7fijklmnopqrstuvwxyz", 2, nullptr,
		 "Warning: External command parse error [1] "
		 "ADD_HOST_COMMENT;web1;1;admin;abcdefgh\\x7fijklmnopqrstuvwxyz "
		 "(Malformed command)"},
		{"[1] "
		 "ADD_HOST_COMMENT;web1;1;admin;"
		 "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\x1f\xc3\xa9\xc3\xa9\xc3\xa9",
		 2, nullptr,
		 "Warning: External command parse error [1] "
		 "ADD_HOST_COMMENT;web1;1;admin;\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
		 "\xa9\xc3\xa9\\x1f\xc3\xa9\xc3\xa9\xc3\xa9 (Malformed command)"},
		{"[1] ADD_HOST_COMMENT;web1;1;admin;\xc3\xa9t\xc3\xa9 \xe2\x82\xac 12345678 tab\tand more text", 0,
		 "ADD_HOST_COMMENT@1|host_name=web1|persistent=1|author=admin|comment=\xc3\xa9t\xc3\xa9 \xe2\x82\xac "
		 "12345678 "
		 "tab\tand more text",
		 "EXTERNAL COMMAND: ADD_HOST_COMMENT;web1;1;admin;\xc3\xa9t\xc3\xa9 \xe2\x82\xac 12345678 tab\tand "
		 "more text"},
		{"[1] ADD_HOST_COMMENT;web1;1;admin;caf\xc3\xa9", 0,
		 "ADD_HOST_COMMENT@1|host_name=web1|persistent=1|author=admin|comment=caf\xc3\xa9",
		 "EXTERNAL COMMAND: ADD_HOST_COMMENT;web1;1;admin;caf\xc3\xa9"},
	};
}

TEST_F(Commands, LinesGiveTheirResultHandlerCallAndLogLine) {
	for (const line_case &c : line_cases()) {
		// Both vectors collect across calls, so they are emptied for each case; otherwise the size
		// check and the last message could come from the line before.
		log_lines.clear();
		handled.clear();
		EXPECT_EQ(run(c.line), c.result) << c.line;
		if (c.handled) {
			ASSERT_EQ(handled.size(), 1u) << c.line;
			EXPECT_EQ(handled[0], c.handled) << c.line;
		} else {
			// A line that fails to parse must stop before the handler, whichever argument was at
			// fault.
			EXPECT_TRUE(handled.empty()) << c.line;
		}
		// Parse warnings of numbers come first; the line's own message is the last one.
		ASSERT_FALSE(log_lines.empty()) << c.line;
		EXPECT_EQ(log_lines.back().text, c.log) << c.line;
		// Success and failure share the external command bit; a failure adds the runtime warning
		// bit.
		unsigned long want =
			c.result ? (NSLOG_EXTERNAL_COMMAND | NSLOG_RUNTIME_WARNING) : NSLOG_EXTERNAL_COMMAND;
		EXPECT_EQ(log_lines.back().type, want) << c.line;
	}
}

// Whole-text decimal conversion gives what strtoul and strtol give for every text they
// accept whole, and flags every other text.
// Lines of every length up to a few blocks of the scan, the byte at every position: control
// characters are refused, a tab, a blank and bytes above 0x7f are not.
TEST_F(Commands, ControlCharactersAreFoundAtEveryPositionOfALine) {
	const std::string head = "[1] ADD_HOST_COMMENT;web1;1;admin;";
	// The loop variable is unsigned on purpose. Where plain char is signed, 0x80 and 0xff would be
	// negative, pass the test for being below 0x20 and be expected as control characters.
	for (unsigned char c : {0x01, 0x0a, 0x1f, 0x7f, 0x09, 0x20, 0x80, 0xff}) {
		// Of the eight bytes, 0x01, 0x0a, 0x1f and 0x7f are expected to be refused, and 0x09,
		// 0x20, 0x80 and 0xff to be accepted.
		const bool control = (c < 0x20 && c != '\t') || c == 0x7f;
		// The fixed head is 34 bytes long, so with the closing letter the lines run from 36 to 75
		// bytes, and the byte under test moves through every offset of the comment. This reaches
		// the start, middle and end of a block as well as a remainder shorter than one.
		for (size_t len = 1; len <= 40; len++) {
			for (size_t at = 0; at < len; at++) {
				std::string comment(len, 'x');
				comment[at] = (char)c;
				/* Closed by a letter: the line's trailing blanks and line feeds are stripped. */
				ASSERT_EQ(run(head + comment + "z"), control ? CMD_ERROR_MALFORMED_COMMAND : 0)
					<< "byte " << (int)c << " at " << at << " of " << len;
			}
		}
	}
}

// Uses strtoul and strtol as the reference, so the expected values are computed rather than
// written down. The texts include leading zeros, signs, blanks on either side, and values around
// the limits of 32 and 64 bits.
TEST_F(Commands, NumbersConvertAsTheLibraryConverts) {
	const char *texts[] = {"0",
			       "7",
			       "007",
			       "1812967200",
			       "123456789012345678",
			       "1234567890123456789",
			       "18446744073709551615",
			       "4294967296",
			       "2147483648",
			       "-5",
			       "+5",
			       " 5",
			       "5 ",
			       "",
			       "x",
			       "99999999999999999999"};
	for (const char *t : texts) {
		char *end = nullptr;
		// The library sets errno on overflow but never clears it on success, so it must be zeroed
		// before each call.
		errno = 0;
		unsigned long want = strtoul(t, &end, 10);
		// A text is accepted whole if something was converted, nothing is left over and the value
		// was in range. " 5" passes because leading blanks are skipped, "5 " fails on the blank
		// left over, and the empty text fails because the end pointer never moved.
		bool whole = end != t && !*end && errno != ERANGE;
		int error = 0;
		unsigned long got = parse_ulong(t, &error);
		EXPECT_EQ(error == 0, whole) << t;
		if (whole) {
			EXPECT_EQ(got, want) << t;
		}
		// Needed again here: for 99999999999999999999 the unsigned conversion has just left ERANGE
		// behind.
		errno = 0;
		long want_int = strtol(t, &end, 10);
		whole = end != t && !*end && errno != ERANGE;
		error = 0;
		int got_int = parse_integer(t, &error);
		EXPECT_EQ(error == 0, whole) << t;
		if (whole) {
			// The reference is narrowed from long to int before comparing. Where long has 64 bits,
			// 4294967296 is therefore in range and expected as 0.
			EXPECT_EQ(got_int, (int)want_int) << t;
		}
	}
}

TEST_F(Commands, NumberFaultsAreLoggedWithTheirText) {
	// The messages fall into two classes. Stray or missing digits are warnings, while a value out
	// of range is an error, whether found in conversion, as with 1e999, or in validation, as with
	// a BOOL of 3. The bracketed time goes through the same unsigned conversion, so "[1x]" reports
	// a ulong.
	struct num_case {
		const char *line;
		const char *message;
		unsigned long type;
	} cases[] = {
		{"[1] DEL_HOST_COMMENT;5x", "Parse error: Invalid characters (x) in ulong '5x'", NSLOG_RUNTIME_WARNING},
		{"[1] DEL_HOST_COMMENT;x", "Parse error: No digits found in ulong 'x'", NSLOG_RUNTIME_WARNING},
		{"[1] DEL_HOST_COMMENT;99999999999999999999999",
		 "Parse error: 'Numerical result out of range' while parsing ulong '99999999999999999999999'",
		 NSLOG_RUNTIME_ERROR},
		{"[1] ADD_HOST_COMMENT;web1;1x;a;b", "Parse error: Invalid characters (x) in integer '1x'",
		 NSLOG_RUNTIME_WARNING},
		{"[1] ADD_HOST_COMMENT;web1;y;a;b", "Parse error: No digits found in integer 'y'",
		 NSLOG_RUNTIME_WARNING},
		{"[1] SET_RATIO;1e999", "Parse error: 'Numerical result out of range' while parsing double '1e999'",
		 NSLOG_RUNTIME_ERROR},
		{"[1] SET_RATIO;q", "Parse error: No digits found in double 'q'", NSLOG_RUNTIME_WARNING},
		{"[1] SET_RATIO;1.5q", "Parse error: Invalid characters (q) in double '1.5q'", NSLOG_RUNTIME_WARNING},
		{"[1x] DISABLE_NOTIFICATIONS", "Parse error: Invalid characters (x) in ulong '1x'",
		 NSLOG_RUNTIME_WARNING},
		{"[1] ADD_HOST_COMMENT;web1;3;a;b", "Validation error: BOOL(3) not in range (0,1).",
		 NSLOG_RUNTIME_ERROR},
	};
	for (const num_case &c : cases) {
		log_lines.clear();
		run(c.line);
		// Exactly two messages are expected: the detailed fault first, then the line's own parse
		// error. Only the first is checked here, because LinesGiveTheirResultHandlerCallAndLogLine
		// already covers the second.
		ASSERT_EQ(log_lines.size(), 2u) << c.line;
		EXPECT_EQ(log_lines[0].text, c.message) << c.line;
		EXPECT_EQ(log_lines[0].type, c.type) << c.line;
	}
}

// Adds up all buckets, so the result does not depend on which of them the command was counted in.
// It is a total since the last init_check_stats.
int external_commands_counted() {
	int n = 0;
	for (int b : check_statistics[EXTERNAL_COMMAND_STATS].bucket)
		n += b;
	return n;
}

TEST_F(Commands, BrokersHearStartAndEndAroundTheHandlerAndStatisticsCountIt) {
	// A failing handler is used to show that its result reaches the caller unchanged and that the
	// end event is still sent after a failure.
	handler_result = -2;
	EXPECT_EQ(run("[42] DEL_HOST_COMMENT;5"), -2);
	// A reference, not a copy, so the clear further down empties the vector the listener writes
	// to.
	auto &calls = broker_calls;
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].type, NEBTYPE_EXTERNALCOMMAND_START);
	EXPECT_EQ(calls[1].type, NEBTYPE_EXTERNALCOMMAND_END);
	for (const auto &c : calls) {
		EXPECT_EQ(c.command_type, 2);
		EXPECT_EQ(c.entry_time, 42);
		EXPECT_EQ(c.name, "DEL_HOST_COMMENT");
		EXPECT_EQ(c.args, "5");
	}
	EXPECT_EQ(external_commands_counted(), 1);
	EXPECT_EQ(texts(),
		  (std::vector<std::string>{"EXTERNAL COMMAND: DEL_HOST_COMMENT;5",
					    "Error: External command failed -> DEL_HOST_COMMENT;5 (Command failed)"}));
	EXPECT_EQ(log_lines[1].type, (unsigned long)(NSLOG_EXTERNAL_COMMAND | NSLOG_RUNTIME_WARNING));

	// A parse failure reaches neither the brokers nor the statistics.
	calls.clear();
	// Resets the count of 1 left by the first line, so the check for 0 below concerns the failed
	// line alone.
	init_check_stats();
	EXPECT_EQ(run("[42] DEL_HOST_COMMENT;x"), CMD_ERROR_PARSE_TYPE_MISMATCH);
	EXPECT_TRUE(calls.empty());
	EXPECT_EQ(external_commands_counted(), 0);
}

// A name starting with an underscore needs no registration. The line is logged and sent to brokers
// with its arguments unsplit, as "a;b", and counts as a success although no handler exists.
TEST_F(Commands, CustomCommandsAreLoggedAndAnnouncedButRunNothing) {
	EXPECT_EQ(run("[5] _MY_EVENT;a;b"), 0);
	EXPECT_TRUE(handled.empty());
	EXPECT_EQ(texts(), std::vector<std::string>{"EXTERNAL COMMAND: _MY_EVENT;a;b"});
	auto &calls = broker_calls;
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].command_type, CMD_CUSTOM_COMMAND);
	EXPECT_EQ(calls[0].name, "_MY_EVENT");
	EXPECT_EQ(calls[0].args, "a;b");

	// Starts at a value the parser is not expected to give, so the check proves that the code was
	// really written.
	int error = -1;
	// Here a command comes back together with a nonzero error code, so a caller must not take the
	// code alone as failure. The returned command belongs to the caller, who destroys it.
	external_command *c = command_parse("[5] _X", COMMAND_SYNTAX_NOKV, &error);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(error, CMD_ERROR_CUSTOM_COMMAND);
	EXPECT_STREQ(c->description, "A custom command");
	// With no arguments given the raw text is an empty string, not null; on a registered command
	// that was never parsed it is null.
	EXPECT_STREQ(c->raw_arguments, "");
	EXPECT_EQ(c->entry_time, 5);
	EXPECT_EQ(c->argc, 0);
	command_destroy(c);
}

TEST_F(Commands, PassiveResultsFollowTheirOwnLogSwitch) {
	// Passive check results answer only to the passive switch, and other commands, custom ones
	// included, only to the external one. Each row turns on exactly one switch, so a message
	// logged under the wrong one is caught.
	struct sw_case {
		int passive, external;
		const char *line;
		unsigned long type;  // 0: not logged
	} cases[] = {
		{1, 0, "[1] PROCESS_SERVICE_CHECK_RESULT;web1;disk;0;ok", NSLOG_PASSIVE_CHECK},
		{0, 1, "[1] PROCESS_SERVICE_CHECK_RESULT;web1;disk;0;ok", 0},
		{1, 0, "[1] PROCESS_HOST_CHECK_RESULT;web1;0;up", NSLOG_PASSIVE_CHECK},
		{0, 1, "[1] PROCESS_HOST_CHECK_RESULT;web1;0;up", 0},
		{0, 1, "[1] DISABLE_NOTIFICATIONS", NSLOG_EXTERNAL_COMMAND},
		{1, 0, "[1] DISABLE_NOTIFICATIONS", 0},
		{1, 0, "[1] _CUSTOM", 0},
	};
	for (const sw_case &c : cases) {
		log_passive_checks = c.passive;
		log_external_commands = c.external;
		log_lines.clear();
		EXPECT_EQ(run(c.line), 0) << c.line;
		if (c.type) {
			ASSERT_EQ(log_lines.size(), 1u) << c.line;
			EXPECT_EQ(log_lines[0].type, c.type) << c.line;
		} else {
			EXPECT_TRUE(log_lines.empty()) << c.line;
		}
	}
}

TEST_F(Commands, ParseModes) {
	// A command that does not exist is parsed in each mode. The key-value syntax reports itself as
	// unsupported without logging, even combined with the positional one; mode 1 also logs a
	// warning; modes 0 and -4 select no parser at all, so no error code is set and the internal
	// error results.
	struct mode_case {
		int mode;
		int error;
		const char *message;
	} cases[] = {
		{COMMAND_SYNTAX_KV, CMD_ERROR_UNSUPPORTED_PARSE_MODE, nullptr},
		{COMMAND_SYNTAX_KV | COMMAND_SYNTAX_NOKV, CMD_ERROR_UNSUPPORTED_PARSE_MODE, nullptr},
		{1, CMD_ERROR_UNSUPPORTED_PARSE_MODE, "Warning: Invalid parse mode (1) supplied to command_parse"},
		{0, CMD_ERROR_INTERNAL_ERROR,
		 "Error: No command parsed but no error code set in command_parse - this is a bug, please report it"},
		{-4, CMD_ERROR_INTERNAL_ERROR,
		 "Error: No command parsed but no error code set in command_parse - this is a bug, please report it"},
	};
	for (const mode_case &c : cases) {
		log_lines.clear();
		int error = -1;
		EXPECT_EQ(command_parse("[1] NO_SUCH", c.mode, &error), nullptr) << c.mode;
		EXPECT_EQ(error, c.error) << c.mode;
		EXPECT_EQ(texts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
			<< c.mode;
	}
	// Both bits: a command the positional syntax gives is kept.
	int error = -1;
	// The same two bits as in the failing case above, but now the positional parser finds a
	// command, so its result wins and the error is 0.
	external_command *c = command_parse("[1] DEL_HOST_COMMENT;3", COMMAND_SYNTAX_KV | COMMAND_SYNTAX_NOKV, &error);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(error, 0);
	EXPECT_EQ(*(unsigned long *)command_argument_get_value(c, "comment_id"), 3u);
	command_destroy(c);
	EXPECT_EQ(command_parse(nullptr, COMMAND_SYNTAX_NOKV, &error), nullptr);
	EXPECT_EQ(error, CMD_ERROR_MALFORMED_COMMAND);
}

// Values of a line belong to a parsed copy. If the 99 were written into the registered command,
// the second line, which gives no time, would see 99 instead of the default 0.
TEST_F(Commands, ParsingNeverChangesTheRegisteredCommand) {
	EXPECT_EQ(run("[1] SHUTDOWN_PROCESS;99"), 0);
	EXPECT_EQ(run("[2] SHUTDOWN_PROCESS"), 0);
	EXPECT_EQ(handled, (std::vector<std::string>{"SHUTDOWN_PROCESS@1|shutdown_time=99",
						     "SHUTDOWN_PROCESS@2|shutdown_time=0"}));
	external_command *reg = command_lookup("SHUTDOWN_PROCESS");
	EXPECT_EQ(reg->entry_time, -1);
	EXPECT_EQ(reg->raw_arguments, nullptr);
	EXPECT_EQ(*(time_t *)reg->arguments[0]->argval->val, 0);
}

// Lines of one command one after another, and one inside another's handler: each sees its
// own values and the defaults, never what an earlier line of the command left.
int nested(const external_command *c, time_t) {
	// Copied into a string before the inner line runs, so the comparison at the end still has the
	// value as it was on entry.
	std::string word = (const char *)command_argument_get_value(c, "word");
	if (word == "outer") {
		// An array rather than a pointer to a literal, because the parser needs a writable buffer.
		// The inner word is not "outer", which ends the recursion after one level.
		char inner[] = "[2] NESTED;inner";
		process_external_command1(inner);
	}
	// Reads the argument a second time, after the inner line has been handled. Both values must
	// agree; "outer" followed by "inner" would mean the two lines shared storage.
	handled.push_back("NESTED|" + word + "|" + (const char *)command_argument_get_value(c, "word"));
	return 0;
}
std::string service_name(const external_command *c) {
	auto *svc = (service *)command_argument_get_value(c, "service");
	return svc ? std::string(svc->host_name) + "/" + svc->description : "(none)";
}
// The same check as nested, for an argument that refers to a loaded object instead of text. The
// inner line names web2/http, so it does not nest any further.
int nested_service(const external_command *c, time_t) {
	std::string before = service_name(c);
	if (before == "web1/disk") {
		char inner[] = "[2] NESTED_SERVICE;web2;http";
		process_external_command1(inner);
	}
	handled.push_back("NESTED_SERVICE|" + before + "|" + service_name(c));
	return 0;
}

TEST_F(Commands, ALinesValuesNeverReachTheNextLineOfItsCommand) {
	const std::vector<std::pair<std::string, int>> lines = {
		{"[1] DEL_DOWNTIME_BY_HOSTGROUP_NAME;webs;web1;5;gone", 0},
		{"[2] DEL_DOWNTIME_BY_HOSTGROUP_NAME;webs", 0},
		{"[3] DEL_HOST_COMMENT;5", 0},
		{"[4] DEL_HOST_COMMENT;", CMD_ERROR_PARSE_MISSING_ARG},
		{"[5] ENABLE_SVC_CHECK;web1;disk", 0},
		{"[6] ENABLE_SVC_CHECK;web1", CMD_ERROR_VALIDATION_FAILURE},
		{"[7] ADD_HOST_COMMENT;web1;x;a;b", CMD_ERROR_PARSE_TYPE_MISMATCH},
		{"[8] ADD_HOST_COMMENT;web1;;a;b", CMD_ERROR_PARSE_MISSING_ARG},
		{"[9] ADD_HOST_COMMENT;web1;0;a;b", 0},
	};
	for (const auto &[line, result] : lines)
		EXPECT_EQ(run(line), result) << line;
	// Only the five lines with result 0 appear; the four failing ones leave no entry.
	EXPECT_EQ(handled,
		  (std::vector<std::string>{
			  "DEL_DOWNTIME_BY_HOSTGROUP_NAME@1|hostgroup_name=webs|hostname=web1|downtime_start_"
			  "time=5|comment=gone",
			  "DEL_DOWNTIME_BY_HOSTGROUP_NAME@2|hostgroup_name=webs|hostname=|downtime_start_time=0|"
			  "comment=",
			  "DEL_HOST_COMMENT@3|comment_id=5",
			  "ENABLE_SVC_CHECK@5|service=web1/disk",
			  "ADD_HOST_COMMENT@9|host_name=web1|persistent=0|author=a|comment=b",
		  }));

	// Registered anew under the same name: lines follow the new arguments.
	command_unregister(command_lookup("DEL_HOST_COMMENT"));
	EXPECT_EQ(run("[10] DEL_HOST_COMMENT;5"), CMD_ERROR_UNKNOWN_COMMAND);
	// The name and id are reused with different arguments. "old" would have been refused as a
	// ulong, so accepting it shows that nothing from the earlier registration is still in use.
	ASSERT_EQ(command_register(command_create("DEL_HOST_COMMENT", record, "test", "str=why;int=n"), 2), 2);
	handled.clear();
	EXPECT_EQ(run("[11] DEL_HOST_COMMENT;old;7"), 0);
	EXPECT_EQ(run("[12] DEL_HOST_COMMENT;5"), CMD_ERROR_PARSE_MISSING_ARG);

	// An id of -1 asks for any free slot. The slot itself does not matter here, only that the
	// result is not negative.
	ASSERT_GE(command_register(command_create("NESTED", nested, "test", "str=word"), -1), 0);
	EXPECT_EQ(run("[13] NESTED;outer"), 0);
	EXPECT_EQ(run("[14] NESTED;again"), 0);
	ASSERT_GE(command_register(command_create("NESTED_SERVICE", nested_service, "test", "service=service"), -1), 0);
	// Two service arguments in one command take four fields, two for each, and must not end up
	// sharing one result.
	ASSERT_GE(command_register(command_create("TWO_SERVICES", record, "test", "service=first;service=second"), -1),
		  0);
	EXPECT_EQ(run("[15] TWO_SERVICES;web1;disk;web2;http"), 0);
	EXPECT_EQ(run("[15] NESTED_SERVICE;web1;disk"), 0);
	EXPECT_EQ(run("[16] NESTED_SERVICE;web2;http"), 0);
	// Inner entries come before outer ones, because the outer handler records itself only after
	// the inner line has returned.
	EXPECT_EQ(handled, (std::vector<std::string>{
				   "DEL_HOST_COMMENT@11|why=old|n=7", "NESTED|inner|inner", "NESTED|outer|outer",
				   "NESTED|again|again", "TWO_SERVICES@15|first=web1/disk|second=web2/http",
				   "NESTED_SERVICE|web2/http|web2/http", "NESTED_SERVICE|web1/disk|web1/disk",
				   "NESTED_SERVICE|web2/http|web2/http"}));
}

// The parsed copy kept after a line follows its command's arguments when one is added later.
TEST_F(Commands, AnArgumentAddedToARegisteredCommandReachesItsNextLine) {
	ASSERT_GE(command_register(command_create("GROWING", record, "test", "str=first"), -1), 0);
	EXPECT_EQ(run("[1] GROWING;a"), 0);
	const int zero = 0;
	ASSERT_GT(command_argument_add(command_lookup("GROWING"), "second", INTEGER, &zero, nullptr), 0);
	EXPECT_EQ(run("[2] GROWING;b;7"), 0);
	EXPECT_EQ(run("[3] GROWING;c"), 0);
	EXPECT_EQ(handled, (std::vector<std::string>{"GROWING@1|first=a", "GROWING@2|first=b|second=7",
						     "GROWING@3|first=c|second=0"}));
}

// process_external_command2 takes an id, an entry time and the argument text alone. Arguments are
// checked as for a full line, but even failures leave the log and the brokers untouched.
TEST_F(Commands, ByIdRunsTheHandlerWithoutLogOrBrokers) {
	char args[] = "web1;disk";
	EXPECT_EQ(process_external_command2(5, 77, args), 0);
	EXPECT_EQ(handled, std::vector<std::string>{"ENABLE_SVC_CHECK@77|service=web1/disk"});
	// Null is accepted as the argument text for a command that takes none.
	EXPECT_EQ(process_external_command2(11, 1, nullptr), 0);
	char bad[] = "web1";
	EXPECT_EQ(process_external_command2(5, 77, bad), CMD_ERROR_VALIDATION_FAILURE);
	char ctl[] = "web1;di\x1bsk";
	EXPECT_EQ(process_external_command2(5, 77, ctl), CMD_ERROR_MALFORMED_COMMAND);
	// Three ways an id can be unknown: an empty slot inside the table, a negative number, and one
	// far past its 200 slots. The last two must be caught before the table is indexed.
	EXPECT_EQ(process_external_command2(18, 1, nullptr), CMD_ERROR_UNKNOWN_COMMAND);
	EXPECT_EQ(process_external_command2(-1, 1, nullptr), CMD_ERROR_UNKNOWN_COMMAND);
	EXPECT_EQ(process_external_command2(100000, 1, nullptr), CMD_ERROR_UNKNOWN_COMMAND);
	handler_result = 4;
	EXPECT_EQ(process_external_command2(11, 1, nullptr), 4);
	EXPECT_TRUE(log_lines.empty());
	EXPECT_TRUE(broker_calls.empty());
}

TEST_F(Commands, ErrorTexts) {
	// The codes are written as numbers, not constants, so renumbering one fails here; line_cases
	// relies on the same numbers. The code -2 that handlers return shares its text with 4, while
	// 12 and -1 lie outside the known codes.
	std::map<int, std::string> texts = {
		{0, "No error"},
		{1, "Unknown or unsupported command"},
		{2, "Malformed command"},
		{3, "Internal error"},
		{4, "Command failed"},
		{5, "Missing argument"},
		{6, "Too many arguments"},
		{7, "Wrong type for argument"},
		{8, "Unsupported argument type"},
		{9, "Invalid value"},
		{10, "Unsupported parse mode"},
		{11, "Custom command"},
		{-2, "Command failed"},
		{12, "Unknown error"},
		{-1, "Unknown error"},
	};
	for (const auto &[code, text] : texts)
		EXPECT_EQ(cmd_error_strerror(code), text) << code;
}

TEST_F(Commands, LookupsOfServicesAndHosts) {
	service *disk = find_service("web1", "disk");
	ASSERT_NE(disk, nullptr);
	EXPECT_EQ(resolve_service("web1;disk"), disk);
	// Empty fields in front are skipped, so the first nonempty one is the host. With ";;;" there
	// is none and the result is null.
	EXPECT_EQ(resolve_service(";;web1;disk"), disk);
	EXPECT_EQ(resolve_service("web1"), nullptr);
	EXPECT_EQ(resolve_service(";;;"), nullptr);
	EXPECT_EQ(resolve_service(nullptr), nullptr);
	EXPECT_EQ(find_host_by_name_or_address("web2"), find_host("web2"));
	// The name is not the only key: an address also finds the host, but only as a whole, so the
	// shortened address below matches nothing.
	EXPECT_EQ(find_host_by_name_or_address("10.0.0.1"), find_host("web1"));
	EXPECT_EQ(find_host_by_name_or_address("10.0.0."), nullptr);
	EXPECT_EQ(find_host_by_name_or_address(nullptr), nullptr);
}

// ---- registry ----

class Registry : public Commands {
protected:
	// The base fixture fills the register with the test table. Emptying it again lets each test
	// call registered_commands_init with a size of its own.
	void SetUp() override {
		Commands::SetUp();
		registered_commands_deinit();
		log_lines.clear();
	}
	// Creates a command without registering it. The caller owns it until command_register accepts
	// it, so a refused one has to be destroyed by the test.
	external_command *make(const char *name, const char *spec = nullptr) {
		return command_create(name, record, "d", spec);
	}
};

TEST_F(Registry, AutomaticIdsTakeTheCountsSlotOrTheLowestFreeOneAndGrowWhenFull) {
	registered_commands_init(4);
	EXPECT_EQ(command_register(make("A"), 1), 1);
	EXPECT_EQ(command_register(make("B"), -1), 0);  // count 1: slot 1 taken, lowest free
	EXPECT_EQ(command_register(make("C"), -1), 2);  // count 2: slot 2 free
	EXPECT_EQ(command_register(make("D"), -1), 3);
	EXPECT_EQ(registered_commands_sz, 4);
	EXPECT_EQ(command_register(make("E"), -1), 4);  // full: doubles, id is the old count
	EXPECT_EQ(registered_commands_sz, 8);
	EXPECT_EQ(num_registered_commands, 5);
	// The slots gained by doubling must start out null, since an empty slot is recognised by its
	// null pointer.
	for (int i = 5; i < 8; i++)
		EXPECT_EQ(registered_commands[i], nullptr);
	EXPECT_EQ(command_id(command_lookup("E")), 4);

	// A name already in use is refused with -1 even when the requested id, 6, is free. An id
	// already in use gives -2, and a null command gives -1.
	external_command *dup = make("A");
	EXPECT_EQ(command_register(dup, -1), -1);
	EXPECT_EQ(command_register(dup, 6), -1);
	command_destroy(dup);
	external_command *other = make("F");
	EXPECT_EQ(command_register(other, 2), -2);
	EXPECT_EQ(command_register(nullptr, 3), -1);
	EXPECT_EQ(texts(), (std::vector<std::string>{"Warning: Refusing to re-register command A",
						     "Warning: Refusing to re-register command A",
						     "Warning: Refusing to re-register command ID 2",
						     "Warning: Null parameter command passed to command_register"}));
	command_destroy(other);

	// Unregistering empties the slot and lowers the count from 5 to 4; the other commands keep
	// their ids.
	command_unregister(command_lookup("C"));
	EXPECT_EQ(registered_commands[2], nullptr);
	EXPECT_EQ(num_registered_commands, 4);
	EXPECT_EQ(command_lookup("C"), nullptr);
	registered_commands_deinit();
	EXPECT_EQ(registered_commands, nullptr);
	EXPECT_EQ(registered_commands_sz, 0);
	EXPECT_EQ(num_registered_commands, 0);
}

TEST_F(Registry, SecondInitIsRefused) {
	registered_commands_init(3);
	command_register(make("A"), -1);
	// A repeated init must neither resize nor drop what is registered: the size stays 3, not 50,
	// and A can still be found.
	registered_commands_init(50);
	EXPECT_EQ(registered_commands_sz, 3);
	EXPECT_NE(command_lookup("A"), nullptr);
	EXPECT_EQ(texts(), std::vector<std::string>{"Warning: Refusing double initialize of commands register"});
}

TEST_F(Registry, SpecificationsMakeMandatoryTypedArguments) {
	// Empty entries, at the front or between two semicolons, are skipped. An entry is split at its
	// first equals sign, so "str=n=o" is a string argument named "n=o".
	external_command *c =
		make("ALL",
		     ";contact=a;contactgroup=b;timeperiod=c;host=d;;hostgroup=e;service=f;servicegroup=g;str=h;bool=i;"
		     "int=j;ulong=k;timestamp=l;double=m;str=n=o");
	ASSERT_NE(c, nullptr);
	ASSERT_EQ(c->argc, 14);
	const char *names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n=o"};
	for (int i = 0; i < 14; i++) {
		EXPECT_STREQ(c->arguments[i]->name, names[i]);
		// The first thirteen entries are listed in the order of the arg_t values, which start at
		// 1: contact is 1 and double is 13. Reordering either the specification or the enumeration
		// breaks this comparison.
		EXPECT_EQ(c->arguments[i]->argval->type, i < 13 ? (arg_t)(i + 1) : STRING);
		// No value means no default, which is what makes an argument mandatory.
		EXPECT_EQ(c->arguments[i]->argval->val, nullptr);
	}
	EXPECT_EQ(c->entry_time, -1);
	EXPECT_EQ(c->id, -1);
	command_destroy(c);

	// Type names are matched exactly, case included, and a name must follow the equals sign. One
	// bad entry rejects the whole command, even after a valid one.
	for (const char *bad : {"Host=h", "string=s", "int", "int=", "str=a;bogus=b"}) {
		log_lines.clear();
		EXPECT_EQ(make("BAD", bad), nullptr) << bad;
	}
	log_lines.clear();
	EXPECT_EQ(command_create(nullptr, record, "d", nullptr), nullptr);
	EXPECT_EQ(command_create("NODESC", record, nullptr, nullptr), nullptr);
	EXPECT_EQ(texts(),
		  (std::vector<std::string>{"Warning: Null parameter passed to command_create for unknown command",
					    "Warning: Null parameter passed to command_create for NODESC"}));
}

TEST_F(Registry, OptionalArgumentsNeedValidDefaultsAndUniqueNames) {
	external_command *c = make("OPT", "int=n");
	int two = 2, one = 1;
	// The default is validated like a value from a line, so a BOOL of 2 is refused. The failure is
	// logged at each stage: validation, creating the argument, and adding it to the command.
	EXPECT_EQ(command_argument_add(c, "flag", BOOL, &two, nullptr), -1);
	EXPECT_EQ(texts(), (std::vector<std::string>{
				   "Validation error: BOOL(2) not in range (0,1).",
				   "Warning: Refusing to create argument flag with invalid default value",
				   "Warning: Failed to create argument flag for command OPT in command_argument_add"}));
	log_lines.clear();
	// The return value is the new number of arguments. The specification already gave one, so this
	// is 2, and the two later additions give 3 and 4.
	EXPECT_EQ(command_argument_add(c, "flag", BOOL, &one, nullptr), 2);
	EXPECT_EQ(command_argument_add(c, "n", STRING, "x", nullptr), -1);
	EXPECT_EQ(texts(),
		  std::vector<std::string>{"Warning: Refusing to add already defined argument n for command OPT"});
	EXPECT_EQ(command_argument_add(c, "who", HOST, "nohost", nullptr), -1);
	// A host default is given by name and looked up when the argument is added, which is why the
	// unknown host before it fails at once. The stored value is the loaded host object itself.
	EXPECT_EQ(command_argument_add(c, "who", HOST, "web1", nullptr), 3);
	double ratio = 0.5;
	EXPECT_EQ(command_argument_add(c, "ratio", DOUBLE, &ratio, nullptr), 4);
	ratio = 9;  // the default is a copy
	EXPECT_EQ(*(double *)command_argument_get_value(c, "ratio"), 0.5);
	EXPECT_EQ(command_argument_get_value(c, "who"), find_host("web1"));
	EXPECT_EQ(command_argument_get(c, "nothing"), nullptr);
	command_destroy(c);
}

TEST_F(Registry, AnUnknownArgumentTypeFailsAtParseTime) {
	registered_commands_init(8);
	external_command *c = make("ODD");
	// Adding an argument of unknown type succeeds with a count of 1; the type is only rejected
	// once a line supplies a value for it.
	EXPECT_EQ(command_argument_add(c, "x", UNKNOWN_TYPE, nullptr, nullptr), 1);
	command_register(c, -1);
	int error = -1;
	EXPECT_EQ(command_parse("[1] ODD;a", COMMAND_SYNTAX_NOKV, &error), nullptr);
	EXPECT_EQ(error, CMD_ERROR_UNSUPPORTED_ARG_TYPE);
	EXPECT_EQ(command_execute_handler(nullptr), -2);
}

// ---- command files ----

class CommandFiles : public Commands {
protected:
	// The stream is a temporary, so the file is flushed and closed at the end of that statement,
	// before any test reads it. Folders in the name must already exist, because ofstream does not
	// create them.
	std::string write(const std::string &name, const std::string &text) {
		std::string path = (dir / name).string();
		std::ofstream(path) << text;
		return path;
	}
};

TEST_F(CommandFiles, EveryLineInOrderThenTheFileIsRemoved) {
	std::string path = write("drop.cmds", "[1] DEL_HOST_COMMENT;1\n[2] BAD\n[3] DEL_HOST_COMMENT;3\n");
	// The middle line fails to parse, yet the third still runs and the call returns 0: the result
	// tells whether the file could be read, not whether each command succeeded.
	EXPECT_EQ(process_external_commands_from_file(path.c_str(), 1), 0);
	EXPECT_EQ(handled,
		  (std::vector<std::string>{"DEL_HOST_COMMENT@1|comment_id=1", "DEL_HOST_COMMENT@3|comment_id=3"}));
	EXPECT_FALSE(std::filesystem::exists(path));

	path = write("keep.cmds", "[4] DISABLE_NOTIFICATIONS\n");
	EXPECT_EQ(process_external_commands_from_file(path.c_str(), 0), 0);
	EXPECT_TRUE(std::filesystem::exists(path));

	log_lines.clear();
	std::string missing = (dir / "missing.cmds").string();
	// A file that cannot be opened gives -2, logged as an information message despite its "Error:"
	// text.
	EXPECT_EQ(process_external_commands_from_file(missing.c_str(), 1), -2);
	EXPECT_EQ(texts(),
		  std::vector<std::string>{"Error: Cannot open file '" + missing + "' to process external commands!"});
	EXPECT_EQ(log_lines[0].type, (unsigned long)NSLOG_INFO_MESSAGE);
	EXPECT_EQ(process_external_commands_from_file(nullptr, 1), -2);
}

TEST_F(CommandFiles, ProcessFileReadsOnlyRegularFilesOfItsFolder) {
	std::filesystem::create_directory(dir / "drop");
	std::filesystem::create_directory(dir / "elsewhere");
	std::string good = write("drop/good.cmds", "[1] DEL_HOST_COMMENT;1\n");
	std::string outside = write("elsewhere/x.cmds", "[1] DEL_HOST_COMMENT;2\n");
	// The link lies in the accepted folder and points to a readable regular file, so only the
	// check for links can refuse it.
	std::filesystem::create_symlink(outside, dir / "drop" / "link.cmds");
	// A plain open of a FIFO for reading waits until a writer appears, so the refusal has to come
	// without such a wait or the test would hang.
	mkfifo((dir / "drop" / "fifo").c_str(), 0600);
	std::filesystem::create_directory(dir / "drop" / "sub");
	write("drop/sub/deep.cmds", "[1] DEL_HOST_COMMENT;3\n");

	auto refusal = [&](const std::string &file, const std::string &why) {
		return "Error: Refusing to process commands from file '" + file + "': " + why;
	};
	const std::string disabled = "PROCESS_FILE is disabled; name its folder with process_file_path";
	const std::string not_here = "only files directly in the folder named by process_file_path are accepted";
	struct pf_case {
		std::string file;
		std::string message;  // empty: processed
	};
	std::string d = dir.string();

	// process_file_path is still null here, which disables PROCESS_FILE altogether, even for a
	// file that is accepted later in this test.
	log_lines.clear();
	EXPECT_EQ(run("[1] PROCESS_FILE;" + good + ";1"), -2);
	// The first message is the line itself, the second the refusal, and the third the report that
	// the command failed.
	EXPECT_EQ(log_lines[1].text, refusal(good, disabled));
	EXPECT_TRUE(std::filesystem::exists(good));

	// The folder is given with a trailing slash, which must not affect the comparison. TearDown
	// frees the string, so it has to come from strdup.
	process_file_path = strdup((d + "/drop/").c_str());
	// The second path begins with the accepted folder but leads out of it through "..", so
	// comparing the start of the text would not be enough. The file in sub shows that deeper
	// folders are excluded too.
	std::vector<pf_case> cases = {
		{outside, refusal(outside, not_here)},
		{d + "/drop/../elsewhere/x.cmds", refusal(d + "/drop/../elsewhere/x.cmds", not_here)},
		{d + "/drop/sub/deep.cmds", refusal(d + "/drop/sub/deep.cmds", not_here)},
		{d + "/drop/link.cmds", refusal(d + "/drop/link.cmds", "symbolic links are not followed")},
		{d + "/drop/fifo", refusal(d + "/drop/fifo", "not a regular file")},
		{d + "/drop/sub", refusal(d + "/drop/sub", "not a regular file")},
		{d + "/drop/", refusal(d + "/drop/", "not a file name")},
		{d + "/drop/none.cmds",
		 "Error: Cannot open file '" + d + "/drop/none.cmds' to process external commands!"},
	};
	for (const pf_case &c : cases) {
		log_lines.clear();
		handled.clear();
		EXPECT_EQ(run("[1] PROCESS_FILE;" + c.file + ";1"), -2) << c.file;
		ASSERT_EQ(log_lines.size(), 3u) << c.file;
		EXPECT_EQ(log_lines[1].text, c.message) << c.file;
		// Only the PROCESS_FILE entry may appear; a DEL_HOST_COMMENT entry would mean that the
		// refused file had been read.
		EXPECT_EQ(handled, std::vector<std::string>{"PROCESS_FILE"}) << c.file;
	}
	// Every refused call asked for deletion, so these checks show that a refusal leaves both the
	// file and the link in place.
	EXPECT_TRUE(std::filesystem::exists(outside));
	EXPECT_TRUE(std::filesystem::is_symlink(dir / "drop" / "link.cmds"));

	handled.clear();
	// This path passes through another folder but resolves to the accepted one, so it is allowed:
	// the resolved folder decides, not the spelling.
	EXPECT_EQ(run("[1] PROCESS_FILE;" + d + "/elsewhere/../drop/good.cmds;1"), 0);
	EXPECT_EQ(handled, (std::vector<std::string>{"PROCESS_FILE", "DEL_HOST_COMMENT@1|comment_id=1"}));
	EXPECT_FALSE(std::filesystem::exists(good));
}

TEST_F(CommandFiles, AFileNamingItselfStopsAtTheNestingLimit) {
	std::filesystem::create_directory(dir / "drop");
	process_file_path = strdup((dir / "drop").c_str());
	std::string self = (dir / "drop" / "self.cmds").string();
	// Deletion is off, since the file has to exist each time it is opened again.
	write("drop/self.cmds", "[1] PROCESS_FILE;" + self + ";0\n");
	EXPECT_EQ(process_external_commands_from_file(self.c_str(), 0), 0);
	// The outer call is one level; each PROCESS_FILE adds one until the limit.
	EXPECT_EQ(handled.size(), (size_t)MAX_COMMAND_FILE_NESTING);
	int refusals = 0;
	for (const heard &h : log_lines)
		if (h.text == "Error: Refusing to process commands from file '" + self +
				      "': command files are nested deeper than " +
				      std::to_string(MAX_COMMAND_FILE_NESTING))
			refusals++;
	EXPECT_EQ(refusals, 1);
	// Nothing is left counted: a fresh file at the top level is processed again.
	handled.clear();
	// If the refused or finished levels were still counted, this file would be refused as nested
	// too deeply.
	write("drop/once.cmds", "[1] DISABLE_NOTIFICATIONS\n");
	EXPECT_EQ(run("[1] PROCESS_FILE;" + (dir / "drop" / "once.cmds").string() + ";1"), 0);
	EXPECT_EQ(handled, (std::vector<std::string>{"PROCESS_FILE", "DISABLE_NOTIFICATIONS@1"}));
}

}  // namespace
