// Tests of the broker_ functions: every one against its gate bit and its callback kind,
// what each record takes from the object and from its arguments, the command split, the
// time stamp, and the main-log lines that reach modules through the logging hook.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/objects.h>

#include "broker_testing.h"
#include <sentrel/commands.h>

namespace {

using broker_testing::BrokerTest;

// What one callback saw: the kind, a copy of the record, and the record's texts as
// strings (the record itself is gone after the walk).
struct heard {
	// The callback kind the record was heard on. It is a different number from type, which is the
	// record type passed to the broker_ function, for example 4242 in the gate table.
	int kind;
	int type;
	// A byte copy of the record. Pointers inside it are copied as pointers, so a text that died
	// with the walk, such as a split command name, must not be read through it.
	std::vector<unsigned char> record;
	// Nothing checks that T fits the kind; the test has to pick the right record. The reference
	// points into the vector's bytes and ends when heard_records is cleared.
	template <typename T> const T &as() const { return *(const T *)record.data(); }
};

// Kept outside the fixture because hear() is a plain function without a pointer to the running
// test. SetUp clears it so that no record carries over.
std::vector<heard> heard_records;
// What hear() answers to the core. A test sets it to a value other than 0 to see whether a broker_
// function hands the callbacks' answer on.
int next_answer;

size_t record_size(int kind) {
	// Indexed by callback kind, so the order must follow the NEBCALLBACK_ numbers. An entry too
	// many would not compile, but one too few would leave a size of 0.
	// nebstruct_service_status_data stands here twice because contact status borrows that layout.
	static const size_t sizes[NEBCALLBACK_NUMITEMS] = {sizeof(nebstruct_process_data),
							   sizeof(nebstruct_timed_event_data),
							   sizeof(nebstruct_log_data),
							   sizeof(nebstruct_system_command_data),
							   sizeof(nebstruct_event_handler_data),
							   sizeof(nebstruct_notification_data),
							   sizeof(nebstruct_service_check_data),
							   sizeof(nebstruct_host_check_data),
							   sizeof(nebstruct_comment_data),
							   sizeof(nebstruct_downtime_data),
							   sizeof(nebstruct_flapping_data),
							   sizeof(nebstruct_program_status_data),
							   sizeof(nebstruct_host_status_data),
							   sizeof(nebstruct_service_status_data),
							   sizeof(nebstruct_adaptive_program_data),
							   sizeof(nebstruct_adaptive_host_data),
							   sizeof(nebstruct_adaptive_service_data),
							   sizeof(nebstruct_external_command_data),
							   sizeof(nebstruct_aggregated_status_data),
							   sizeof(nebstruct_retention_data),
							   sizeof(nebstruct_contact_notification_data),
							   sizeof(nebstruct_contact_notification_method_data),
							   sizeof(nebstruct_acknowledgement_data),
							   sizeof(nebstruct_statechange_data),
							   sizeof(nebstruct_service_status_data),
							   sizeof(nebstruct_adaptive_contact_data)};
	return sizes[kind];
}

// Texts a record borrows are only valid during the walk; the command split is checked
// here, while they are.
std::vector<std::string> command_parts;

// The one callback registered for all kinds. It copies the record while it exists, notes the split
// command as strings where the kind has one, and gives back next_answer.
int hear(int kind, void *data) {
	const unsigned char *bytes = (const unsigned char *)data;
	// The type is read through nebstruct_process_data whatever the kind is, which relies on the
	// records starting with the same head.
	heard h{kind, ((nebstruct_process_data *)data)->type,
		std::vector<unsigned char>(bytes, bytes + record_size(kind))};
	// Turns a null text into "(null)", since a std::string cannot be built from null. The command
	// tests compare with that word to tell null from an empty string.
	auto text = [](const char *t) { return std::string(t ? t : "(null)"); };
	// The four kinds handled here are the ones whose records carry a split command. For the others
	// command_parts keeps its former value, so a test should look at it right after the call it is
	// about.
	if (kind == NEBCALLBACK_EVENT_HANDLER_DATA) {
		auto *ds = (nebstruct_event_handler_data *)data;
		command_parts = {text(ds->command_name), text(ds->command_args)};
	} else if (kind == NEBCALLBACK_HOST_CHECK_DATA) {
		auto *ds = (nebstruct_host_check_data *)data;
		command_parts = {text(ds->command_name), text(ds->command_args)};
	} else if (kind == NEBCALLBACK_SERVICE_CHECK_DATA) {
		auto *ds = (nebstruct_service_check_data *)data;
		command_parts = {text(ds->command_name), text(ds->command_args)};
	} else if (kind == NEBCALLBACK_CONTACT_NOTIFICATION_METHOD_DATA) {
		auto *ds = (nebstruct_contact_notification_method_data *)data;
		command_parts = {text(ds->command_name), text(ds->command_args)};
	}
	heard_records.push_back(std::move(h));
	return next_answer;
}

class BrokerRecords : public BrokerTest {
protected:
	void SetUp() override {
		BrokerTest::SetUp();
		heard_records.clear();
		command_parts.clear();
		next_answer = 0;
		// Value-initialised so that members the fixture does not set are zero, also when the
		// previous test left something in its own module.
		mod = nebmodule{};
		mod.filename = const_cast<char *>("listener");
		neb_add_core_module(&mod);
		// Listening on all kinds, not just the expected one, is what lets a test notice a record
		// announced on the wrong kind.
		for (int kind = 0; kind < NEBCALLBACK_NUMITEMS; kind++)
			ASSERT_EQ(neb_register_callback(kind, &mod, 0, hear), OK);

		// Host and service get different states, attempts (2 of 5 against 1 of 3), outputs and
		// flapping comment ids (17 against 23), so a record filled from the wrong object fails a
		// comparison. The host name is web1 in both.
		hst = host{};
		hst.name = const_cast<char *>("web1");
		hst.current_state = STATE_DOWN;
		hst.state_type = HARD_STATE;
		hst.current_attempt = 2;
		hst.max_attempts = 5;
		hst.plugin_output = const_cast<char *>("host output");
		hst.flapping_comment_id = 17;
		svc = service{};
		svc.host_name = const_cast<char *>("web1");
		svc.description = const_cast<char *>("http");
		svc.current_state = STATE_WARNING;
		svc.state_type = SOFT_STATE;
		svc.current_attempt = 1;
		svc.max_attempts = 3;
		svc.plugin_output = const_cast<char *>("service output");
		svc.long_plugin_output = const_cast<char *>("long\noutput");
		svc.perf_data = const_cast<char *>("time=1s");
		svc.flapping_comment_id = 23;
		cntct = contact{};
		cntct.name = const_cast<char *>("admin");
	}
	// Gives the record of the call under test and fails the test when there is not exactly one.
	// With several it returns the last.
	const heard &only_record() {
		EXPECT_EQ(heard_records.size(), 1u);
		// The size check above does not stop the test, so with nothing heard the caller gets this
		// zeroed stand-by with kind and type -1, and back() is not called on an empty vector.
		static heard none{-1, -1, std::vector<unsigned char>(256)};
		return heard_records.empty() ? none : heard_records.back();
	}

public:  // the call table below reaches these
	nebmodule mod;
	host hst;
	service svc;
	contact cntct;
	// Value-initialised; the gate table needs just an event that is not null, and the timed event
	// test fills in the fields it compares.
	timed_event event{};
	// Seconds and microseconds both differ between the two, so a record with start and end swapped
	// shows in either part.
	struct timeval tv1 = {100, 1}, tv2 = {200, 2};
};

// Each broker function, called with record type 4242: which bit gates it and which kind
// it announces on. A call returns the function's result (0 for those that give none).
struct gate_row {
	// Shown in the failure trace, because one loop runs all rows.
	const char *name;
	// Several rows may share a bit: the five status functions all stand behind BROKER_STATUS_DATA.
	unsigned long bit;
	int kind;
	// Takes the fixture as a parameter because the table is built once at namespace scope, while
	// the host, service and contact belong to the test that is running.
	std::function<int(BrokerRecords &)> call;
};

// Stands for the first three arguments, type, flags and attributes. It is undefined again right
// after the table.
#define T 4242, 0, 0
// One row for each callback kind. Functions that return void are wrapped as "call, 0", where the
// comma operator makes the lambda return 0. A new broker_ function needs a row here to be covered
// by the gate tests.
const gate_row gate_rows[] = {
	{"program_state", BROKER_PROGRAM_STATE, NEBCALLBACK_PROCESS_DATA,
	 [](BrokerRecords &) { return broker_program_state(T, nullptr), 0; }},
	{"timed_event", BROKER_TIMED_EVENTS, NEBCALLBACK_TIMED_EVENT_DATA,
	 [](BrokerRecords &t) { return broker_timed_event(T, &t.event, nullptr), 0; }},
	{"log_data", BROKER_LOGGED_DATA, NEBCALLBACK_LOG_DATA,
	 [](BrokerRecords &) { return broker_log_data(T, (char *)"x", 1, 5, nullptr), 0; }},
	{"system_command", BROKER_SYSTEM_COMMANDS, NEBCALLBACK_SYSTEM_COMMAND_DATA,
	 [](BrokerRecords &t) {
		 return broker_system_command(T, t.tv1, t.tv2, 1.5, 30, 0, 0, (char *)"/bin/true", (char *)"out",
					      nullptr),
			0;
	 }},
	{"event_handler", BROKER_EVENT_HANDLERS, NEBCALLBACK_EVENT_HANDLER_DATA,
	 [](BrokerRecords &t) {
		 // Returned without a comma, so the row yields the function's own result, and with it the
		 // answer of the callback.
		 return broker_event_handler(T, HOST_EVENTHANDLER, &t.hst, 1, 1, t.tv1, t.tv2, 0, 30, 0, 0, (char *)"h",
					     (char *)"h", nullptr, nullptr);
	 }},
	{"notification", BROKER_NOTIFICATIONS, NEBCALLBACK_NOTIFICATION_DATA,
	 [](BrokerRecords &t) {
		 return broker_notification_data(T, HOST_NOTIFICATION, 0, t.tv1, t.tv2, &t.hst, nullptr, nullptr, 0, 1,
						 nullptr);
	 }},
	{"service_check", BROKER_SERVICE_CHECKS, NEBCALLBACK_SERVICE_CHECK_DATA,
	 [](BrokerRecords &t) {
		 return broker_service_check(T, &t.svc, 0, t.tv1, t.tv2, (char *)"c", 0, 0, 30, 0, 0, nullptr, nullptr,
					     nullptr);
	 }},
	{"host_check", BROKER_HOST_CHECKS, NEBCALLBACK_HOST_CHECK_DATA,
	 [](BrokerRecords &t) {
		 return broker_host_check(T, &t.hst, 0, 0, 0, t.tv1, t.tv2, (char *)"c", 0, 0, 30, 0, 0, nullptr,
					  nullptr, nullptr, nullptr, nullptr, nullptr);
	 }},
	{"comment", BROKER_COMMENT_DATA, NEBCALLBACK_COMMENT_DATA,
	 [](BrokerRecords &) {
		 return broker_comment_data(T, HOST_COMMENT, 1, (char *)"web1", nullptr, 5, (char *)"me",
					    (char *)"text", 1, 0, 0, 0, 9, nullptr),
			0;
	 }},
	{"downtime", BROKER_DOWNTIME_DATA, NEBCALLBACK_DOWNTIME_DATA,
	 [](BrokerRecords &) {
		 return broker_downtime_data(T, HOST_DOWNTIME, (char *)"web1", nullptr, 5, (char *)"me", (char *)"text",
					     10, 20, 1, 0, 10, 3, nullptr),
			0;
	 }},
	{"flapping", BROKER_FLAPPING_DATA, NEBCALLBACK_FLAPPING_DATA,
	 [](BrokerRecords &t) { return broker_flapping_data(T, HOST_FLAPPING, &t.hst, 30, 20, 5, nullptr), 0; }},
	{"program_status", BROKER_STATUS_DATA, NEBCALLBACK_PROGRAM_STATUS_DATA,
	 [](BrokerRecords &) { return broker_program_status(T, nullptr), 0; }},
	{"host_status", BROKER_STATUS_DATA, NEBCALLBACK_HOST_STATUS_DATA,
	 [](BrokerRecords &t) { return broker_host_status(T, &t.hst, nullptr), 0; }},
	{"service_status", BROKER_STATUS_DATA, NEBCALLBACK_SERVICE_STATUS_DATA,
	 [](BrokerRecords &t) { return broker_service_status(T, &t.svc, nullptr), 0; }},
	{"adaptive_program", BROKER_ADAPTIVE_DATA, NEBCALLBACK_ADAPTIVE_PROGRAM_DATA,
	 [](BrokerRecords &) { return broker_adaptive_program_data(T, 0, 1, 2, 3, 4, nullptr), 0; }},
	{"adaptive_host", BROKER_ADAPTIVE_DATA, NEBCALLBACK_ADAPTIVE_HOST_DATA,
	 [](BrokerRecords &t) { return broker_adaptive_host_data(T, &t.hst, 0, 1, 2, nullptr), 0; }},
	{"adaptive_service", BROKER_ADAPTIVE_DATA, NEBCALLBACK_ADAPTIVE_SERVICE_DATA,
	 [](BrokerRecords &t) { return broker_adaptive_service_data(T, &t.svc, 0, 1, 2, nullptr), 0; }},
	{"external_command", BROKER_EXTERNALCOMMAND_DATA, NEBCALLBACK_EXTERNAL_COMMAND_DATA,
	 [](BrokerRecords &) { return broker_external_command(T, 1, 5, (char *)"X", nullptr, nullptr), 0; }},
	{"aggregated_status", BROKER_STATUS_DATA, NEBCALLBACK_AGGREGATED_STATUS_DATA,
	 [](BrokerRecords &) { return broker_aggregated_status_data(T, nullptr), 0; }},
	{"retention", BROKER_RETENTION_DATA, NEBCALLBACK_RETENTION_DATA,
	 [](BrokerRecords &) { return broker_retention_data(T, nullptr), 0; }},
	{"contact_notification", BROKER_NOTIFICATIONS, NEBCALLBACK_CONTACT_NOTIFICATION_DATA,
	 [](BrokerRecords &t) {
		 return broker_contact_notification_data(T, HOST_NOTIFICATION, 0, t.tv1, t.tv2, &t.hst, &t.cntct,
							 nullptr, nullptr, 0, nullptr);
	 }},
	{"contact_notification_method", BROKER_NOTIFICATIONS, NEBCALLBACK_CONTACT_NOTIFICATION_METHOD_DATA,
	 [](BrokerRecords &t) {
		 return broker_contact_notification_method_data(T, HOST_NOTIFICATION, 0, t.tv1, t.tv2, &t.hst, &t.cntct,
								(char *)"n", nullptr, nullptr, 0, nullptr);
	 }},
	{"acknowledgement", BROKER_ACKNOWLEDGEMENT_DATA, NEBCALLBACK_ACKNOWLEDGEMENT_DATA,
	 [](BrokerRecords &t) {
		 return broker_acknowledgement_data(T, HOST_ACKNOWLEDGEMENT, &t.hst, nullptr, nullptr,
						    ACKNOWLEDGEMENT_NORMAL, 1, 1, nullptr),
			0;
	 }},
	{"statechange", BROKER_STATECHANGE_DATA, NEBCALLBACK_STATE_CHANGE_DATA,
	 [](BrokerRecords &t) { return broker_statechange_data(T, HOST_STATECHANGE, &t.hst, 1, 1, 1, 3, nullptr), 0; }},
	{"contact_status", BROKER_STATUS_DATA, NEBCALLBACK_CONTACT_STATUS_DATA,
	 [](BrokerRecords &t) { return broker_contact_status(T, &t.cntct, nullptr), 0; }},
	{"adaptive_contact", BROKER_ADAPTIVE_DATA, NEBCALLBACK_ADAPTIVE_CONTACT_DATA,
	 [](BrokerRecords &t) { return broker_adaptive_contact_data(T, &t.cntct, 0, 1, 2, 3, 4, 5, 6, nullptr), 0; }},
};
#undef T

// Each row runs twice: with every bit but its own, where nothing may be heard, and with its own
// bit alone, where exactly one record must come on its kind. Together the runs show that the
// function depends on that bit and on no other.
TEST_F(BrokerRecords, EachFunctionAnnouncesOnItsKindOnlyWhenItsBitIsSet) {
	for (const gate_row &row : gate_rows) {
		SCOPED_TRACE(row.name);
		// Every other bit set: still nothing.
		event_broker_options = BROKER_EVERYTHING & ~row.bit;
		heard_records.clear();
		// With an answer other than 0 in place, the 0 expected below also shows that no callback
		// was asked.
		next_answer = NEBERROR_CALLBACKOVERRIDE;
		EXPECT_EQ(row.call(*this), 0);
		EXPECT_TRUE(heard_records.empty());

		event_broker_options = row.bit;
		// Six functions hand the callback's answer to the core, so their rows must yield the
		// override. The rest return void or are wrapped to yield 0, and the answer is lost.
		EXPECT_EQ(row.call(*this), row.kind == NEBCALLBACK_EVENT_HANDLER_DATA ||
							   row.kind == NEBCALLBACK_NOTIFICATION_DATA ||
							   row.kind == NEBCALLBACK_SERVICE_CHECK_DATA ||
							   row.kind == NEBCALLBACK_HOST_CHECK_DATA ||
							   row.kind == NEBCALLBACK_CONTACT_NOTIFICATION_DATA ||
							   row.kind == NEBCALLBACK_CONTACT_NOTIFICATION_METHOD_DATA
						   ? NEBERROR_CALLBACKOVERRIDE
						   : 0);
		// Asserted, since the lines below index the first record.
		ASSERT_EQ(heard_records.size(), 1u);
		EXPECT_EQ(heard_records[0].kind, row.kind);
		// The record type reaches the module as given and is not mixed up with the callback kind.
		EXPECT_EQ(heard_records[0].type, 4242);
	}
	// Every kind is some function's.
	std::vector<bool> seen(NEBCALLBACK_NUMITEMS);
	for (const gate_row &row : gate_rows)
		seen[row.kind] = true;
	// Counts kinds, not rows, so two rows on one kind would not hide a missing one. A callback
	// kind added without a row fails here.
	EXPECT_EQ(std::count(seen.begin(), seen.end(), true), NEBCALLBACK_NUMITEMS);
}

TEST_F(BrokerRecords, NothingIsAnnouncedWithoutOptions) {
	event_broker_options = BROKER_NOTHING;
	// A cancel answer would show up in the results of the functions that return one if any
	// callback still ran.
	next_answer = NEBERROR_CALLBACKCANCEL;
	for (const gate_row &row : gate_rows)
		EXPECT_EQ(row.call(*this), 0) << row.name;
	EXPECT_TRUE(heard_records.empty());
}

// Functions that return int must answer ERROR, which also shows that their gate was open, since a
// closed one answers OK. The void functions can be judged by the empty list at the end alone.
TEST_F(BrokerRecords, MissingObjectsSuppressTheRecord) {
	struct timeval tv = {0, 0};
	EXPECT_EQ(broker_event_handler(500, 0, 0, HOST_EVENTHANDLER, nullptr, 0, 0, tv, tv, 0, 0, 0, 0, nullptr,
				       nullptr, nullptr, nullptr),
		  ERROR);
	EXPECT_EQ(broker_host_check(800, 0, 0, nullptr, 0, 0, 0, tv, tv, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
				    nullptr, nullptr, nullptr, nullptr),
		  ERROR);
	EXPECT_EQ(
		broker_service_check(700, 0, 0, nullptr, 0, tv, tv, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr),
		ERROR);
	// What is missing here is the command line, the one argument this function insists on.
	broker_system_command(400, 0, 0, tv, tv, 0, 0, 0, 0, nullptr, nullptr, nullptr);
	broker_flapping_data(1000, 0, 0, HOST_FLAPPING, nullptr, 0, 0, 0, nullptr);
	// No object to take names from: suppressed rather than read through null.
	EXPECT_EQ(broker_notification_data(600, 0, 0, HOST_NOTIFICATION, 0, tv, tv, nullptr, nullptr, nullptr, 0, 0,
					   nullptr),
		  ERROR);
	// The host is given and the contact is not, which covers the second half of the function's
	// test.
	EXPECT_EQ(broker_contact_notification_data(602, 0, 0, HOST_NOTIFICATION, 0, tv, tv, &hst, nullptr, nullptr,
						   nullptr, 0, nullptr),
		  ERROR);
	broker_acknowledgement_data(1700, 0, 0, HOST_ACKNOWLEDGEMENT, nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
	broker_statechange_data(1801, 0, 0, HOST_STATECHANGE, nullptr, 0, 0, 0, 0, nullptr);
	// Covers all the calls above at once: none of them may have built a record.
	EXPECT_TRUE(heard_records.empty());
}

TEST_F(BrokerRecords, CommandsAreSplitAtTheirFirstBang) {
	// The expected name and arguments are written the way hear() notes them, with "(null)" for a
	// null pointer. An empty string in a record would be noted as "" and fail.
	struct row {
		const char *command;
		const char *name;
		const char *args;
	} rows[] = {
		{"check_http!a!b", "check_http", "a!b"},
		{"check_http", "check_http", "(null)"},
		{"check_http!", "check_http", "(null)"},
		{"!!lead!x!y", "lead", "x!y"},
		{"name!!a", "name", "!a"},
		{"!!!", "(null)", "(null)"},
		{"", "(null)", "(null)"},
		{nullptr, "(null)", "(null)"},
	};
	struct timeval tv = {0, 0};
	for (const row &r : rows) {
		// A null command gets a label of its own, as the trace needs a text to print.
		SCOPED_TRACE(r.command ? r.command : "null command");
		// The broker_ functions take a writable char pointer, so each row works on its own heap
		// copy. That also makes a write into the caller's text show up in the comparison at the
		// end of the row, where it would be undefined on a literal.
		char *cmd = r.command ? strdup(r.command) : nullptr;
		broker_service_check(704, 0, 0, &svc, 0, tv, tv, cmd, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
		// Compared after each call, because the next one overwrites command_parts. The four
		// functions that split a command are all run with the same row.
		EXPECT_EQ(command_parts, (std::vector<std::string>{r.name, r.args}));
		broker_event_handler(500, 0, 0, HOST_EVENTHANDLER, &hst, 0, 0, tv, tv, 0, 0, 0, 0, cmd, nullptr,
				     nullptr, nullptr);
		EXPECT_EQ(command_parts, (std::vector<std::string>{r.name, r.args}));
		broker_host_check(800, 0, 0, &hst, 0, 0, 0, tv, tv, cmd, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
				  nullptr, nullptr, nullptr);
		EXPECT_EQ(command_parts, (std::vector<std::string>{r.name, r.args}));
		// The type says service, so the object passed must be the service: the function casts by
		// the type alone.
		broker_contact_notification_method_data(604, 0, 0, SERVICE_NOTIFICATION, 0, tv, tv, &svc, &cntct, cmd,
							nullptr, nullptr, 0, nullptr);
		EXPECT_EQ(command_parts, (std::vector<std::string>{r.name, r.args}));
		if (cmd) {
			EXPECT_STREQ(cmd, r.command);  // the caller's text is left as it was
		}
		// The null row has nothing to free, and free() accepts that.
		free(cmd);
	}
}

TEST_F(BrokerRecords, ServiceCheckTakesStateAndOutputFromTheService) {
	// Serves as an address to compare. The record just carries the pointer, so the int behind it
	// is not read as a check_result.
	int cr_marker = 0;
	struct timeval stamp = {1234, 56};
	// The state, outputs and attempts expected below are not among these arguments, so they can
	// have come from the service alone. OK is returned because next_answer is 0.
	EXPECT_EQ(broker_service_check(NEBTYPE_SERVICECHECK_PROCESSED, NEBFLAG_PROCESS_INITIATED, NEBATTR_CHECK_ALERT,
				       &svc, 1, tv1, tv2, (char *)"chk!x", 0.25, 1.5, 60, 1, 2,
				       (char *)"/usr/bin/chk x", &stamp, (struct check_result *)&cr_marker),
		  OK);
	const auto &ds = only_record().as<nebstruct_service_check_data>();
	EXPECT_EQ(ds.type, NEBTYPE_SERVICECHECK_PROCESSED);
	EXPECT_EQ(ds.flags, NEBFLAG_PROCESS_INITIATED);
	EXPECT_EQ(ds.attr, NEBATTR_CHECK_ALERT);
	// The stamp passed in is used, not the clock.
	EXPECT_EQ(ds.timestamp.tv_sec, 1234);
	EXPECT_EQ(ds.timestamp.tv_usec, 56);
	// Compares addresses, not texts: the record must borrow the service's strings instead of
	// holding copies.
	EXPECT_EQ(ds.host_name, svc.host_name);
	EXPECT_EQ(ds.service_description, svc.description);
	EXPECT_EQ(ds.check_type, 1);
	EXPECT_EQ(ds.current_attempt, 1);
	EXPECT_EQ(ds.max_attempts, 3);
	EXPECT_EQ(ds.state_type, SOFT_STATE);
	EXPECT_EQ(ds.state, STATE_WARNING);
	EXPECT_EQ(ds.timeout, 60);
	// Can be read after the walk because the line is a literal. The command name and arguments are
	// left out here, as they pointed into the split copy that is freed by now.
	EXPECT_STREQ(ds.command_line, "/usr/bin/chk x");
	EXPECT_EQ(ds.start_time.tv_sec, 100);
	EXPECT_EQ(ds.end_time.tv_usec, 2);
	EXPECT_EQ(ds.early_timeout, 1);
	EXPECT_DOUBLE_EQ(ds.execution_time, 1.5);
	EXPECT_DOUBLE_EQ(ds.latency, 0.25);
	EXPECT_EQ(ds.return_code, 2);
	EXPECT_EQ(ds.output, svc.plugin_output);
	EXPECT_EQ(ds.long_output, svc.long_plugin_output);
	EXPECT_EQ(ds.perf_data, svc.perf_data);
	EXPECT_EQ(ds.check_result_ptr, &cr_marker);
	EXPECT_EQ(ds.object_ptr, &svc);
}

TEST_F(BrokerRecords, HostCheckTakesAttemptsFromTheHostAndTheRestFromItsArguments) {
	// The arguments say UP and SOFT while the fixture's host is DOWN and HARD, so the record shows
	// which side was used.
	EXPECT_EQ(broker_host_check(NEBTYPE_HOSTCHECK_PROCESSED, 0, NEBATTR_CHECK_FIRST, &hst, 0, STATE_UP, SOFT_STATE,
				    tv1, tv2, (char *)"ping!1", 0.5, 2.0, 10, 0, 0, (char *)"/bin/ping 1",
				    (char *)"PING OK", (char *)"more", (char *)"rta=1ms", nullptr, nullptr),
		  OK);
	const auto &ds = only_record().as<nebstruct_host_check_data>();
	EXPECT_EQ(ds.host_name, hst.name);
	// Attempts 2 and 5 are the host's; the function has no parameters for them.
	EXPECT_EQ(ds.current_attempt, 2);
	EXPECT_EQ(ds.max_attempts, 5);
	EXPECT_EQ(ds.state, STATE_UP);         // not the host's DOWN
	EXPECT_EQ(ds.state_type, SOFT_STATE);  // not the host's HARD
	EXPECT_STREQ(ds.output, "PING OK");
	EXPECT_STREQ(ds.long_output, "more");
	EXPECT_STREQ(ds.perf_data, "rta=1ms");
	EXPECT_DOUBLE_EQ(ds.latency, 0.5);
	EXPECT_DOUBLE_EQ(ds.execution_time, 2.0);
	EXPECT_EQ(ds.check_result_ptr, nullptr);
	EXPECT_EQ(ds.object_ptr, &hst);
}

TEST_F(BrokerRecords, EventHandlerNamesFollowTheHandlerType) {
	// Pairs each handler type with the object it must be read as, and with the service description
	// expected in the record, null for hosts.
	struct row {
		int handler_type;
		void *object;
		const char *service;
	} rows[] = {
		{HOST_EVENTHANDLER, &hst, nullptr},
		{SERVICE_EVENTHANDLER, &svc, "http"},
		{GLOBAL_HOST_EVENTHANDLER, &hst, nullptr},
		{GLOBAL_SERVICE_EVENTHANDLER, &svc, "http"},
	};
	for (const row &r : rows) {
		// Cleared for every row, as only_record() insists on a single record.
		heard_records.clear();
		broker_event_handler(NEBTYPE_EVENTHANDLER_START, 0, 0, r.handler_type, r.object, 2, 1, tv1, tv2, 0.5,
				     30, 0, 0, (char *)"h!1", (char *)"/bin/h 1", (char *)"done", nullptr);
		const auto &ds = only_record().as<nebstruct_event_handler_data>();
		EXPECT_EQ(ds.eventhandler_type, r.handler_type);
		EXPECT_STREQ(ds.host_name, "web1");
		// EXPECT_STREQ takes two null pointers as equal, so the host rows check for a null
		// description with the same line.
		EXPECT_STREQ(ds.service_description, r.service) << r.handler_type;
		EXPECT_EQ(ds.state, 2);
		EXPECT_EQ(ds.state_type, 1);
		EXPECT_STREQ(ds.command_line, "/bin/h 1");
		EXPECT_STREQ(ds.output, "done");
		EXPECT_EQ(ds.object_ptr, r.object);
	}
}

TEST_F(BrokerRecords, NotificationRecordsTakeNamesStateAndOutputFromTheObject) {
	// State and output are not passed in, so the values below must be those of the service, since
	// the type says SERVICE_NOTIFICATION.
	EXPECT_EQ(broker_notification_data(NEBTYPE_NOTIFICATION_START, 0, 0, SERVICE_NOTIFICATION, 3, tv1, tv2, &svc,
					   (char *)"ann", (char *)"ack", 1, 4, nullptr),
		  OK);
	const auto &n = only_record().as<nebstruct_notification_data>();
	EXPECT_STREQ(n.host_name, "web1");
	EXPECT_STREQ(n.service_description, "http");
	EXPECT_EQ(n.state, STATE_WARNING);
	EXPECT_STREQ(n.output, "service output");
	EXPECT_EQ(n.reason_type, 3);
	EXPECT_STREQ(n.ack_author, "ann");
	EXPECT_EQ(n.escalated, 1);
	EXPECT_EQ(n.contacts_notified, 4);

	// This ends the reference n above, which points into the cleared records; the lines that
	// follow use c.
	heard_records.clear();
	broker_contact_notification_data(NEBTYPE_CONTACTNOTIFICATION_START, 0, 0, HOST_NOTIFICATION, 0, tv1, tv2, &hst,
					 &cntct, nullptr, nullptr, 0, nullptr);
	const auto &c = only_record().as<nebstruct_contact_notification_data>();
	EXPECT_STREQ(c.host_name, "web1");
	// A host notification has no service description, although the fixture also holds a service.
	EXPECT_EQ(c.service_description, nullptr);
	EXPECT_STREQ(c.contact_name, "admin");
	EXPECT_EQ(c.state, STATE_DOWN);
	EXPECT_STREQ(c.output, "host output");
	EXPECT_EQ(c.contact_ptr, &cntct);
	// Contact and object are two separate pointers in the record, so both are compared.
	EXPECT_EQ(c.object_ptr, &hst);
}

TEST_F(BrokerRecords, TimedEventRecordDescribesTheEvent) {
	int data = 0;
	event.event_type = EVENT_CHECK_REAPER;
	event.recurring = 1;
	event.run_time = 3000;
	event.event_data = &data;
	broker_timed_event(NEBTYPE_TIMEDEVENT_EXECUTE, 0, 0, &event, nullptr);
	// The null event must leave no trace. only_record() shows that, as it fails when a second
	// record was heard.
	broker_timed_event(NEBTYPE_TIMEDEVENT_REMOVE, 0, 0, nullptr, nullptr);
	const auto &ds = only_record().as<nebstruct_timed_event_data>();
	EXPECT_EQ(ds.type, NEBTYPE_TIMEDEVENT_EXECUTE);
	EXPECT_EQ(ds.event_type, EVENT_CHECK_REAPER);
	EXPECT_EQ(ds.recurring, 1);
	EXPECT_EQ(ds.run_time, 3000);
	// Compared by address: the event's data pointer is handed on without being followed.
	EXPECT_EQ(ds.event_data, &data);
	EXPECT_EQ(ds.event_ptr, &event);
}

TEST_F(BrokerRecords, CommentAndDowntimeRecordsCarryNoObject) {
	broker_comment_data(NEBTYPE_COMMENT_ADD, 0, 0, SERVICE_COMMENT, 2, svc.host_name, svc.description, 50,
			    (char *)"me", (char *)"text", 1, 0, 1, 99, 7, nullptr);
	broker_downtime_data(NEBTYPE_DOWNTIME_ADD, 0, 0, SERVICE_DOWNTIME, svc.host_name, svc.description, 50,
			     (char *)"me", (char *)"text", 60, 70, 0, 4, 600, 8, nullptr);
	// Asserted because both records are picked by index, in the order of the two calls.
	ASSERT_EQ(heard_records.size(), 2u);
	const auto &c = heard_records[0].as<nebstruct_comment_data>();
	EXPECT_EQ(c.object_ptr, nullptr);
	EXPECT_EQ(c.comment_type, SERVICE_COMMENT);
	// Entry type 2 and the comment type are neighbouring int parameters, and checking both shows
	// that they were not exchanged.
	EXPECT_EQ(c.entry_type, 2);
	EXPECT_EQ(c.expires, 1);
	EXPECT_EQ(c.expire_time, 99);
	EXPECT_EQ(c.comment_id, 7u);
	const auto &d = heard_records[1].as<nebstruct_downtime_data>();
	EXPECT_EQ(d.object_ptr, nullptr);
	EXPECT_EQ(d.start_time, 60);
	EXPECT_EQ(d.end_time, 70);
	// The values 4, 600 and 8 were passed as three adjacent arguments of one type. They differ so
	// that a swap in the function or its call would be seen.
	EXPECT_EQ(d.triggered_by, 4u);
	EXPECT_EQ(d.duration, 600u);
	EXPECT_EQ(d.downtime_id, 8u);
}

TEST_F(BrokerRecords, FlappingAcknowledgementAndStateChangeNameTheirObject) {
	broker_flapping_data(NEBTYPE_FLAPPING_START, 0, 0, SERVICE_FLAPPING, &svc, 40, 30, 10, nullptr);
	broker_flapping_data(NEBTYPE_FLAPPING_STOP, 0, NEBATTR_FLAPPING_STOP_NORMAL, HOST_FLAPPING, &hst, 5, 30, 10,
			     nullptr);
	ASSERT_EQ(heard_records.size(), 2u);
	const auto &fs = heard_records[0].as<nebstruct_flapping_data>();
	EXPECT_STREQ(fs.service_description, "http");
	// 23 is the service's flapping comment id and the 17 below is the host's, which shows that
	// each branch read its own object.
	EXPECT_EQ(fs.comment_id, 23u);
	EXPECT_DOUBLE_EQ(fs.percent_change, 40);
	const auto &fh = heard_records[1].as<nebstruct_flapping_data>();
	EXPECT_EQ(fh.service_description, nullptr);
	EXPECT_EQ(fh.comment_id, 17u);

	// All subtypes but the sticky one must give 0. The 3 stands for none of the three names and
	// checks that an unknown value is not taken as sticky.
	struct row {
		int subtype;
		int sticky;
	} rows[] = {{ACKNOWLEDGEMENT_NONE, 0}, {ACKNOWLEDGEMENT_NORMAL, 0}, {ACKNOWLEDGEMENT_STICKY, 1}, {3, 0}};
	for (const row &r : rows) {
		heard_records.clear();
		broker_acknowledgement_data(NEBTYPE_ACKNOWLEDGEMENT_ADD, 0, 0, SERVICE_ACKNOWLEDGEMENT, &svc,
					    (char *)"me", (char *)"why", r.subtype, 1, 0, nullptr);
		const auto &a = only_record().as<nebstruct_acknowledgement_data>();
		EXPECT_EQ(a.is_sticky, r.sticky) << r.subtype;
		EXPECT_EQ(a.state, STATE_WARNING);
		EXPECT_STREQ(a.service_description, "http");
		// Notify is 1 and persistent is 0 in the call, so the two neighbouring arguments cannot be
		// exchanged unnoticed.
		EXPECT_EQ(a.notify_contacts, 1);
		EXPECT_EQ(a.persistent_comment, 0);
	}

	heard_records.clear();
	// The host in the fixture has 5 as its maximum, and the 4 passed here must win, because
	// attempts come from the arguments. The output is still the host's.
	broker_statechange_data(NEBTYPE_STATECHANGE_END, 0, 0, HOST_STATECHANGE, &hst, 1, 0, 2, 4, nullptr);
	const auto &s = only_record().as<nebstruct_statechange_data>();
	EXPECT_EQ(s.service_description, nullptr);
	EXPECT_STREQ(s.output, "host output");
	EXPECT_EQ(s.state, 1);
	EXPECT_EQ(s.current_attempt, 2);
	EXPECT_EQ(s.max_attempts, 4);
}

TEST_F(BrokerRecords, ContactStatusUsesTheServiceStatusLayoutOnItsOwnKind) {
	broker_contact_status(NEBTYPE_CONTACTSTATUS_UPDATE, 0, 0, &cntct, nullptr);
	const heard &h = only_record();
	EXPECT_EQ(h.kind, NEBCALLBACK_CONTACT_STATUS_DATA);
	// The layout says service, yet the pointer is the contact, so a module has to go by the kind
	// checked above before it casts.
	EXPECT_EQ(h.as<nebstruct_service_status_data>().object_ptr, &cntct);
}

TEST_F(BrokerRecords, ProgramStatusComesFromTheCoresSettings) {
	// The switches alternate between 1 and 0 in the order they are compared below, so a record
	// field filled from its neighbour's setting gives a wrong pattern.
	enable_notifications = 1;
	execute_service_checks = 0;
	accept_passive_service_checks = 1;
	execute_host_checks = 0;
	accept_passive_host_checks = 1;
	enable_event_handlers = 0;
	enable_flap_detection = 1;
	process_performance_data = 0;
	obsess_over_hosts = 1;
	obsess_over_services = 0;
	last_log_rotation = 777;
	program_start = 1600000000;
	zurize_pid = 4321;
	modified_host_process_attributes = 3;
	modified_service_process_attributes = 12;
	char handler[] = "global-host";
	char *saved_handler = global_host_event_handler;
	global_host_event_handler = handler;
	broker_program_status(NEBTYPE_PROGRAMSTATUS_UPDATE, 0, 0, nullptr);
	// Put back directly after the call and before any comparison, so the global does not keep
	// pointing at the local array once the test ends.
	global_host_event_handler = saved_handler;
	// These globals go back to zero before the checks, which is possible because the record holds
	// copies of the numbers.
	program_start = zurize_pid = 0;
	modified_host_process_attributes = modified_service_process_attributes = 0;
	const auto &p = only_record().as<nebstruct_program_status_data>();
	EXPECT_EQ(p.program_start, 1600000000);
	EXPECT_EQ(p.pid, 4321);
	EXPECT_EQ(p.daemon_mode, daemon_mode);
	EXPECT_EQ(p.last_log_rotation, 777);
	EXPECT_EQ(p.modified_host_attributes, 3u);
	EXPECT_EQ(p.modified_service_attributes, 12u);
	// Gathered in one vector so that a failure prints the whole pattern of switches at once.
	std::vector<int> switches = {
		p.notifications_enabled,      p.active_service_checks_enabled, p.passive_service_checks_enabled,
		p.active_host_checks_enabled, p.passive_host_checks_enabled,   p.event_handlers_enabled,
		p.flap_detection_enabled,     p.process_performance_data,      p.obsess_over_hosts,
		p.obsess_over_services};
	EXPECT_EQ(switches, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
	// Compared as pointers: the record must borrow the global's text, and the array is still in
	// scope here.
	EXPECT_EQ(p.global_host_event_handler, handler);
	EXPECT_EQ(p.global_service_event_handler, global_service_event_handler);
}

TEST_F(BrokerRecords, TimeStampIsTheGivenOneOrNow) {
	// Sets the clock that get_broker_timestamp reads, which makes "now" an exact value to compare.
	sl_clock_set(5000, 123);
	struct timeval given = {42, 7};
	// The given stamp of 42 seconds must win over the clock at 5000; the call after it passes null
	// and must get the clock's time.
	broker_program_state(NEBTYPE_PROCESS_START, 0, 0, &given);
	broker_program_state(NEBTYPE_PROCESS_START, 0, 0, nullptr);
	ASSERT_EQ(heard_records.size(), 2u);
	const auto &a = heard_records[0].as<nebstruct_process_data>();
	const auto &b = heard_records[1].as<nebstruct_process_data>();
	EXPECT_EQ(a.timestamp.tv_sec, 42);
	EXPECT_EQ(a.timestamp.tv_usec, 7);
	EXPECT_EQ(b.timestamp.tv_sec, 5000);
	EXPECT_EQ(b.timestamp.tv_usec, 123);
	// Asked directly as well, since the function can be called without a record.
	struct timeval now = get_broker_timestamp(nullptr);
	EXPECT_EQ(now.tv_sec, 5000);
}

// Main-log lines reach modules as log records through the logging room's hook.
TEST_F(BrokerRecords, MainLogLinesAreAnnouncedAsLogRecords) {
	sl_clock_set(9000, 0);
	// Goes in through the logger, not through broker_log_data, so the hook and the record function
	// are tested together.
	sl_log(NSLOG_RUNTIME_WARNING, "Warning: %s\n\n\n", "disk almost full");
	const auto &ds = only_record().as<nebstruct_log_data>();
	EXPECT_EQ(ds.type, NEBTYPE_LOG_DATA);
	EXPECT_EQ(ds.flags, NEBFLAG_NONE);
	EXPECT_EQ(ds.attr, NEBATTR_NONE);
	EXPECT_EQ(ds.data_type, NSLOG_RUNTIME_WARNING);
	EXPECT_EQ(heard_records[0].kind, NEBCALLBACK_LOG_DATA);

	// Filtered lines and a clear gate bit announce nothing.
	heard_records.clear();
	// The filter lets runtime errors through alone, so this info message is dropped on the logging
	// side, with the broker gate still open.
	logging_options = NSLOG_RUNTIME_ERROR;
	sl_log(NSLOG_INFO_MESSAGE, "filtered");
	// The log filter is opened again so that in the next step the gate bit is the one thing
	// holding the line back.
	logging_options = NSLOG_ALL_NAMED_TYPES;
	event_broker_options = BROKER_EVERYTHING & ~BROKER_LOGGED_DATA;
	sl_log(NSLOG_INFO_MESSAGE, "not announced");
	EXPECT_TRUE(heard_records.empty());

	// Without callback lists nothing is hooked.
	neb_free_callback_list();
	EXPECT_EQ(log_announce_hook, nullptr);
	// Building the lists again must install the hook again, so a free and init cycle does not
	// silence the log records for good.
	neb_init_callback_list();
	EXPECT_NE(log_announce_hook, nullptr);
}

// Holds finished strings, because the byte copies in heard_records keep a pointer to the log text
// and not the text itself.
std::vector<std::string> log_texts;
int hear_log_text(int, void *data) {
	auto *ds = (nebstruct_log_data *)data;
	// Joins entry time and text in one string, for example "1700000000 LOG ROTATION: EXTERNAL",
	// while the borrowed text can still be read.
	log_texts.push_back(std::to_string(ds->entry_time) + " " + ds->data);
	return 0;
}

TEST_F(BrokerRecords, LogRecordCarriesTheWrittenTextAndEntryTime) {
	// A second callback of the same module on this kind. hear() stays registered and goes on
	// filling heard_records, which this test does not look at.
	ASSERT_EQ(neb_register_callback(NEBCALLBACK_LOG_DATA, &mod, 1, hear_log_text), OK);
	log_texts.clear();
	time_t stamp = 1700000000;
	char line[] = "  LOG ROTATION: EXTERNAL  ";
	// The stamp passed in must come out as the entry time, and the record must carry the text
	// without the spaces around it, as expected below.
	write_to_log(line, NSLOG_PROCESS_INFO, &stamp);
	EXPECT_EQ(log_texts, (std::vector<std::string>{"1700000000 LOG ROTATION: EXTERNAL"}));
}

// A line logged on another thread is announced on the core's thread, when it drains.
TEST_F(BrokerRecords, LinesOfOtherThreadsWaitForTheCoresThread) {
	ASSERT_EQ(neb_register_callback(NEBCALLBACK_LOG_DATA, &mod, 1, hear_log_text), OK);
	// Makes the thread running the test the core's thread, so the line logged by the other one
	// counts as foreign.
	log_set_core_thread();
	log_texts.clear();
	std::thread other([] { sl_log(NSLOG_INFO_MESSAGE, "from a module thread"); });
	// After the join the line has surely been logged, so an empty list below means that it waits,
	// not that it has yet to be written.
	other.join();
	EXPECT_TRUE(log_texts.empty());
	// Runs the waiting announcement on the calling thread, which is the core's here.
	log_drain_announcements();
	// The record carries the entry time the main log line was stamped with.
	std::vector<std::string> lines = broker_testing::lines_of(main_log());
	// Asserted because back() on an empty vector is undefined.
	ASSERT_FALSE(lines.empty());
	// Cuts the digits out of the leading bracket. In a line starting "[1700000000]" the closing
	// bracket is at index 11, so 10 characters are taken from index 1.
	std::string stamp = lines.back().substr(1, lines.back().find(']') - 1);
	EXPECT_EQ(log_texts, (std::vector<std::string>{stamp + " from a module thread"}));
	// A second drain must find nothing left, so a line is announced once and not again on every
	// drain.
	log_drain_announcements();
	EXPECT_EQ(log_texts.size(), 1u);
}

}  // namespace
