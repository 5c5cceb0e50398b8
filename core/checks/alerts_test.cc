// Alert, state and rotation lines, through the real log files in a temporary folder.
#include <sentrel/logging.h>
#include <sentrel/objects.h>

#include "log_testing.h"

namespace {

// ---- alert and state lines ----

struct alert_case {
	int state;
	int state_type;
	int retries_logged;
	const char *output;
	const char *line;  // expected main-log text, or null for nothing
	unsigned long type;
};
void PrintTo(const alert_case &c, std::ostream *os) { *os << (c.line ? c.line : "not written"); }

class ServiceAlert : public Logging, public ::testing::WithParamInterface<alert_case> {};

TEST_P(ServiceAlert, WrittenToMainLogThenSyslog) {
	const alert_case &c = GetParam();
	log_service_retries = c.retries_logged;
	service svc{};
	svc.host_name = (char *)"web1";
	svc.description = (char *)"HTTP";
	svc.current_state = c.state;
	svc.state_type = c.state_type;
	svc.current_attempt = 2;
	svc.plugin_output = (char *)c.output;
	daemon_mode = FALSE;
	testing::internal::CaptureStdout();
	log_service_event(&svc);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // never on the console
	if (!c.line) {
		EXPECT_EQ(access(log_path.c_str(), F_OK), -1);
		EXPECT_TRUE(syslog_lines.empty());
		return;
	}
	EXPECT_NE(main_log().find(std::string("] ") + c.line + "\n"), std::string::npos) << main_log();
	ASSERT_EQ(syslog_lines.size(), 1u);
	EXPECT_EQ(syslog_lines[0].text, c.line);
	ASSERT_EQ(announced.size(), 1u);
	EXPECT_EQ(announced[0].type, c.type);
}

INSTANTIATE_TEST_SUITE_P(
	Table, ServiceAlert,
	::testing::Values(alert_case{STATE_CRITICAL, HARD_STATE, FALSE, "down",
				     "SERVICE ALERT: web1;HTTP;CRITICAL;HARD;2;down", NSLOG_SERVICE_CRITICAL},
			  alert_case{STATE_WARNING, SOFT_STATE, FALSE, "slow", nullptr, 0},
			  alert_case{STATE_WARNING, SOFT_STATE, TRUE, "slow",
				     "SERVICE ALERT: web1;HTTP;WARNING;SOFT;2;slow", NSLOG_SERVICE_WARNING},
			  alert_case{STATE_UNKNOWN, HARD_STATE, FALSE, nullptr,
				     "SERVICE ALERT: web1;HTTP;UNKNOWN;HARD;2;", NSLOG_SERVICE_UNKNOWN},
			  alert_case{STATE_OK, HARD_STATE, FALSE, "fine", "SERVICE ALERT: web1;HTTP;OK;HARD;2;fine",
				     NSLOG_SERVICE_OK},
			  alert_case{9, HARD_STATE, FALSE, "odd", "SERVICE ALERT: web1;HTTP;UNKNOWN;HARD;2;odd",
				     NSLOG_SERVICE_OK}));

class HostAlert : public Logging, public ::testing::WithParamInterface<alert_case> {};

TEST_P(HostAlert, SoftStatesAreAlwaysWritten) {
	const alert_case &c = GetParam();
	host hst{};
	hst.name = (char *)"db1";
	hst.current_state = c.state;
	hst.state_type = c.state_type;
	hst.current_attempt = 1;
	hst.plugin_output = (char *)c.output;
	log_host_event(&hst);
	EXPECT_NE(main_log().find(std::string("] ") + c.line + "\n"), std::string::npos) << main_log();
	ASSERT_EQ(announced.size(), 1u);
	EXPECT_EQ(announced[0].type, c.type);
}

INSTANTIATE_TEST_SUITE_P(Table, HostAlert,
			 ::testing::Values(alert_case{STATE_DOWN, SOFT_STATE, FALSE, "gone",
						      "HOST ALERT: db1;DOWN;SOFT;1;gone", NSLOG_HOST_DOWN},
					   alert_case{STATE_UNREACHABLE, HARD_STATE, FALSE, nullptr,
						      "HOST ALERT: db1;UNREACHABLE;HARD;1;", NSLOG_HOST_UNREACHABLE},
					   alert_case{STATE_UP, HARD_STATE, FALSE, "ok", "HOST ALERT: db1;UP;HARD;1;ok",
						      NSLOG_HOST_UP}));

class StateDumps : public Logging {
protected:
	void SetUp() override {
		Logging::SetUp();
		hosts[0].name = (char *)"a";
		hosts[0].plugin_output = (char *)"up";
		hosts[0].state_type = HARD_STATE;
		hosts[0].next = &hosts[1];
		hosts[1].name = (char *)"b";
		hosts[1].current_state = STATE_DOWN;
		hosts[1].current_attempt = 3;
		svc.host_name = (char *)"a";
		svc.description = (char *)"ping";
		svc.state_type = HARD_STATE;
		svc.current_attempt = 1;
		host_list = hosts;
		service_list = &svc;
	}
	void TearDown() override {
		host_list = nullptr;
		service_list = nullptr;
		Logging::TearDown();
	}
	host hosts[2]{};
	service svc{};
};

TEST_F(StateDumps, InitialStatesOnlyWhenAskedFor) {
	time_t when = 100;
	log_host_states(INITIAL_STATES, &when);
	log_service_states(INITIAL_STATES, &when);
	EXPECT_EQ(access(log_path.c_str(), F_OK), -1);
	log_initial_states = TRUE;
	log_host_states(INITIAL_STATES, &when);
	EXPECT_EQ(main_log(), "[100] INITIAL HOST STATE: a;UP;HARD;0;up\n"
			      "[100] INITIAL HOST STATE: b;DOWN;SOFT;3;\n");
}

TEST_F(StateDumps, CurrentStatesAlwaysWritten) {
	time_t when = 200;
	log_host_states(CURRENT_STATES, &when);
	log_service_states(CURRENT_STATES, &when);
	EXPECT_EQ(main_log(), "[200] CURRENT HOST STATE: a;UP;HARD;0;up\n"
			      "[200] CURRENT HOST STATE: b;DOWN;SOFT;3;\n"
			      "[200] CURRENT SERVICE STATE: a;ping;OK;HARD;1;\n");
	EXPECT_EQ(syslog_lines.size(), 3u);
	EXPECT_EQ(announced[0].type, (unsigned long)NSLOG_INFO_MESSAGE);
}

TEST_F(StateDumps, RotationReopensTheMovedLogAndWritesItsLines) {
	sl_log(NSLOG_INFO_MESSAGE, "before");
	ASSERT_EQ(rename(log_path.c_str(), (log_path + ".1").c_str()), 0);  // an outside tool
	sigrotate = TRUE;
	time_t before = time(nullptr);
	ASSERT_EQ(rotate_log_file(300), OK);
	EXPECT_FALSE(sigrotate);
	EXPECT_GE(last_log_rotation, before);
	EXPECT_EQ(main_log(), "[300] LOG ROTATION: EXTERNAL\n"
			      "[300] LOG VERSION: 2.0\n"
			      "[300] CURRENT HOST STATE: a;UP;HARD;0;up\n"
			      "[300] CURRENT HOST STATE: b;DOWN;SOFT;3;\n"
			      "[300] CURRENT SERVICE STATE: a;ping;OK;HARD;1;\n");
	EXPECT_NE(slurp(log_path + ".1").find("before"), std::string::npos);
}

TEST_F(StateDumps, RotationWithoutCurrentStates) {
	log_current_states = FALSE;
	ASSERT_EQ(rotate_log_file(5), OK);
	EXPECT_EQ(main_log(), "[5] LOG ROTATION: EXTERNAL\n[5] LOG VERSION: 2.0\n");
}

TEST_F(StateDumps, FailedReopenWritesNoRotationLines) {
	free(log_file);
	log_file = strdup((dir + "/gone/sentrel.log").c_str());
	EXPECT_EQ(rotate_log_file(5), ERROR);
	EXPECT_TRUE(syslog_lines.empty());
	// Later writes keep trying: once the folder exists the log opens again.
	ASSERT_EQ(mkdir((dir + "/gone").c_str(), 0700), 0);
	sl_log(NSLOG_INFO_MESSAGE, "back");
	EXPECT_NE(slurp(dir + "/gone/sentrel.log").find("back"), std::string::npos);
}

// ---- which destination comes first ----

// The system-log capture notes whether the main log already held the line, so each
// writer's order of destinations shows.
std::string order_log_path;
struct ordered_line {
	std::string text;
	bool main_log_first;
};
std::vector<ordered_line> ordered_syslog;
void capture_syslog_order(int, const char *text) {
	std::string line = text;
	while (!line.empty() && line.back() == '\n')
		line.pop_back();
	bool in_main_log = slurp(order_log_path).find("] " + line + "\n") != std::string::npos;
	ordered_syslog.push_back({text, in_main_log});
}

struct order_case {
	const char *name;
	void (*write)();
	bool main_log_first;
	const char *syslog_text;  // exactly as the system log gets it
	const char *console;
};
void PrintTo(const order_case &c, std::ostream *os) { *os << c.name; }

class DestinationOrder : public Logging, public ::testing::WithParamInterface<order_case> {};

TEST_P(DestinationOrder, MainLogAndSystemLogInTheirOrder) {
	const order_case &c = GetParam();
	order_log_path = log_path;
	ordered_syslog.clear();
	log_syslog_writer = capture_syslog_order;
	log_initial_states = TRUE;
	daemon_mode = FALSE;
	testing::internal::CaptureStdout();
	c.write();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
	ASSERT_EQ(ordered_syslog.size(), 1u);
	EXPECT_EQ(ordered_syslog[0].main_log_first, c.main_log_first);
	EXPECT_EQ(ordered_syslog[0].text, c.syslog_text);
	std::string line = c.syslog_text;
	while (line.back() == '\n')
		line.pop_back();
	EXPECT_NE(main_log().find("] " + line + "\n"), std::string::npos) << main_log();
}

host dump_host = [] {
	host h{};
	h.name = (char *)"h1";
	return h;
}();

INSTANTIATE_TEST_SUITE_P(Table, DestinationOrder,
			 ::testing::Values(order_case{"sl_log", [] { sl_log(NSLOG_INFO_MESSAGE, "one\n\n"); }, true,
						      "one", "one\n"},
					   order_case{"write_to_all_logs",
						      [] {
							      char text[] =
								      "all\n\n";  // the system log gets it untrimmed
							      write_to_all_logs(text, NSLOG_INFO_MESSAGE);
						      },
						      false, "all\n\n", ""},
					   order_case{"service_alert",
						      [] {
							      service svc{};
							      svc.host_name = (char *)"h1";
							      svc.description = (char *)"d";
							      svc.state_type = HARD_STATE;
							      log_service_event(&svc);
						      },
						      true, "SERVICE ALERT: h1;d;OK;HARD;0;", ""},
					   order_case{"host_alert", [] { log_host_event(&dump_host); }, true,
						      "HOST ALERT: h1;UP;SOFT;0;", ""},
					   order_case{"version_line", [] { write_log_file_info(nullptr); }, false,
						      "LOG VERSION: 2.0\n", ""},
					   order_case{"state_dump",
						      [] {
							      host_list = &dump_host;
							      log_host_states(INITIAL_STATES, nullptr);
						      },
						      false, "INITIAL HOST STATE: h1;UP;SOFT;0;\n", ""}));

// ---- debug log ----

}  // namespace
