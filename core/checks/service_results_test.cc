// The service state machine: tables of (prior state, result) -> (state, state type, attempt,
// alert line, calls made), then the return-code texts, passive and freshness intake,
// acknowledgements, numbering, stalking, host checks, rescheduling and the broker record.
#include "results_testing.h"

#include <sentrel/broker.h>
#include <sentrel/nebstructs.h>
#include <site/process.h>

namespace {

// The intervals of 5 and 1 are what Rescheduling expects as delays of 300 and 60 seconds. Disk is
// volatile and stalks warning and critical, while HTTP does neither, so the same repeated hard
// problem can be shown both logged and unlogged.
const char *const kSite = R"(
define host {
	use tpl
	host_name web01
	check_interval 5
	retry_interval 1
}
define service {
	use stpl
	host_name web01
	service_description HTTP
	check_interval 5
	retry_interval 1
}
define service {
	use stpl
	host_name web01
	service_description Disk
	is_volatile 1
	stalking_options w,c
}
)";

// What set_prior puts in place before a result. Rows fill it by position, so {WARN, SOFT, 2, OKS,
// STATE_UP, 0} is a soft warning on attempt 2, last hard state OK, host up, no host problem at the
// last check. Moving a field would silently change the meaning of every row.
struct prior {
	int state, type, attempt, last_hard_state;
	int host_state;
	// Set to 1 together with a host that is up, it says the host recovered between two checks. In
	// the table a soft service then starts again at attempt 1 instead of going on to 3.
	int host_problem_at_last_check;
};

// Also filled by position. last_hard_state follows the new state only in rows that end hard: a
// soft warning leaves it at OK, and the third warning moves it to WARN.
struct expected {
	int state, type, attempt, last_hard_state;
	const char *alert;  // the whole alert line, "" for none
	// service_flap_checks is compared with the calls for the service and with those for its host,
	// so one number stands for both. host_checks counts the checks requested for the host.
	int notifications, handlers, service_flap_checks, host_checks;
	int host_problem_at_last_check;
};

// One row of the table: a single result applied to a prepared state. Rows don't build on each
// other, so one can be added or moved without touching its neighbours.
struct transition {
	const char *name;
	const char *service;
	prior before;
	int return_code;
	const char *output;
	expected after;
};

constexpr int OKS = STATE_OK, WARN = STATE_WARNING, CRIT = STATE_CRITICAL;
constexpr int SOFT = SOFT_STATE, HARD = HARD_STATE;

// Keeps pointers to the host and to HTTP for the tests, and starts with a host that was checked
// just now. Tests that move the clock or want host checks have to change hst->last_check
// themselves.
class ServiceResults : public Results {
protected:
	std::string site() override { return kSite; }

	void SetUp() override {
		Results::SetUp();
		// A failed ASSERT in the base SetUp only returns from that function, so without this test
		// the lookups below would run on a half-built site.
		if (HasFatalFailure())
			return;
		hst = find_host("web01");
		http = find_service("web01", "HTTP");
		ASSERT_TRUE(hst && http);
		// a host checked a moment ago: its state is taken from the cache
		hst->has_been_checked = TRUE;
		hst->last_check = now();
	}

	// Puts a service, and the state of its host, where a test wants them. Only these fields are
	// reset: acknowledgement, event numbers, stored output and the host's check time carry over
	// from earlier results, so tests that depend on those set them separately.
	void set_prior(service *svc, const prior &p) {
		// Both get the same value, so the service looks settled and a change seen afterwards comes
		// from the submitted result.
		svc->current_state = svc->last_state = p.state;
		svc->state_type = p.type;
		svc->current_attempt = p.attempt;
		svc->last_hard_state = p.last_hard_state;
		svc->host_problem_at_last_check = p.host_problem_at_last_check;
		svc->has_been_checked = TRUE;
		// A minute back, which counts as fresh against the 600 second threshold used in the
		// freshness test.
		svc->last_check = now() - 60;
		hst->current_state = p.host_state;
	}

	host *hst = nullptr;
	service *http = nullptr;
};

// max_check_attempts 3; host UP unless said; service retries are logged.
const transition kTransitions[] = {
	{"ok stays ok", "HTTP", {OKS, HARD, 1, OKS, STATE_UP, 0}, 0, "HTTP OK", {OKS, HARD, 1, OKS, "", 0, 0, 1, 0, 0}},
	{"first problem is soft attempt 1",
	 "HTTP",
	 {OKS, HARD, 1, OKS, STATE_UP, 0},
	 1,
	 "HTTP WARNING: slow",
	 {WARN, SOFT, 1, OKS, "SERVICE ALERT: web01;HTTP;WARNING;SOFT;1;HTTP WARNING: slow\n", 0, 1, 1, 0, 0}},
	{"second problem is soft attempt 2",
	 "HTTP",
	 {WARN, SOFT, 1, OKS, STATE_UP, 0},
	 1,
	 "HTTP WARNING: slow",
	 {WARN, SOFT, 2, OKS, "SERVICE ALERT: web01;HTTP;WARNING;SOFT;2;HTTP WARNING: slow\n", 0, 1, 1, 0, 0}},
	{"third problem turns hard and notifies",
	 "HTTP",
	 {WARN, SOFT, 2, OKS, STATE_UP, 0},
	 1,
	 "HTTP WARNING: slow",
	 {WARN, HARD, 3, WARN, "SERVICE ALERT: web01;HTTP;WARNING;HARD;3;HTTP WARNING: slow\n", 1, 1, 1, 0, 0}},
	{"repeated hard problem notifies and logs nothing",
	 "HTTP",
	 {WARN, HARD, 3, WARN, STATE_UP, 0},
	 1,
	 "HTTP WARNING: slow",
	 {WARN, HARD, 3, WARN, "", 1, 0, 1, 0, 0}},
	{"hard problem changing state",
	 "HTTP",
	 {WARN, HARD, 3, WARN, STATE_UP, 0},
	 2,
	 "HTTP CRITICAL: down",
	 {CRIT, HARD, 3, CRIT, "SERVICE ALERT: web01;HTTP;CRITICAL;HARD;3;HTTP CRITICAL: down\n", 1, 1, 1, 0, 0}},
	{"hard recovery",
	 "HTTP",
	 {CRIT, HARD, 3, CRIT, STATE_UP, 0},
	 0,
	 "HTTP OK",
	 {OKS, HARD, 1, OKS, "SERVICE ALERT: web01;HTTP;OK;HARD;3;HTTP OK\n", 1, 1, 1, 0, 0}},
	{"soft recovery",
	 "HTTP",
	 {WARN, SOFT, 2, OKS, STATE_UP, 0},
	 0,
	 "HTTP OK",
	 {OKS, HARD, 1, OKS, "SERVICE ALERT: web01;HTTP;OK;SOFT;3;HTTP OK\n", 0, 1, 1, 0, 0}},
	{"problem while the host is down is hard at once",
	 "HTTP",
	 {OKS, HARD, 1, OKS, STATE_DOWN, 0},
	 2,
	 "HTTP CRITICAL: down",
	 {CRIT, HARD, 1, CRIT, "SERVICE ALERT: web01;HTTP;CRITICAL;HARD;1;HTTP CRITICAL: down\n", 0, 1, 1, 1, 1}},
	{"problem again while the host is down",
	 "HTTP",
	 {CRIT, HARD, 1, CRIT, STATE_DOWN, 1},
	 2,
	 "HTTP CRITICAL: down",
	 {CRIT, HARD, 1, CRIT, "", 0, 0, 1, 1, 1}},
	{"ok after the host problem is a hard recovery",
	 "HTTP",
	 {CRIT, HARD, 1, CRIT, STATE_UP, 1},
	 0,
	 "HTTP OK",
	 {OKS, HARD, 1, OKS, "SERVICE ALERT: web01;HTTP;OK;HARD;1;HTTP OK\n", 1, 1, 1, 0, 0}},
	{"soft service restarts its attempts when the host is back",
	 "HTTP",
	 {WARN, SOFT, 2, OKS, STATE_UP, 1},
	 1,
	 "HTTP WARNING: slow",
	 {WARN, SOFT, 1, OKS, "SERVICE ALERT: web01;HTTP;WARNING;SOFT;1;HTTP WARNING: slow\n", 0, 1, 1, 0, 0}},
	{"volatile repeated problem logs, notifies and runs its handler",
	 "Disk",
	 {CRIT, HARD, 3, CRIT, STATE_UP, 0},
	 2,
	 "DISK CRITICAL",
	 {CRIT, HARD, 3, CRIT, "SERVICE ALERT: web01;Disk;CRITICAL;HARD;3;DISK CRITICAL\n", 1, 1, 1, 0, 0}},
};

// Runs the rows one after another on the same objects. set_prior removes what the last row left in
// the state fields, and clear_calls does so for the recorded calls, so the counts below belong to
// one result.
TEST_F(ServiceResults, Transitions) {
	for (const transition &t : kTransitions) {
		SCOPED_TRACE(t.name);
		service *svc = find_service("web01", t.service);
		set_prior(svc, t.before);
		clear_calls();
		ASSERT_EQ(OK, submit("web01", t.service, t.return_code, t.output));
		EXPECT_EQ(t.after.state, svc->current_state);
		EXPECT_EQ(t.after.type, svc->state_type);
		EXPECT_EQ(t.after.attempt, svc->current_attempt);
		EXPECT_EQ(t.after.last_hard_state, svc->last_hard_state);
		EXPECT_EQ(t.after.host_problem_at_last_check, svc->host_problem_at_last_check);
		// last_state has to hold the state from before the result. After the hard recovery row it
		// is CRIT while current_state is already OK.
		EXPECT_EQ(t.before.state, svc->last_state);
		EXPECT_EQ(t.after.alert, alerts("SERVICE ALERT: "));
		EXPECT_EQ(t.after.notifications, notifications("service_notification", svc));
		EXPECT_EQ(t.after.handlers, called("handle_service_event", svc));
		EXPECT_EQ(t.after.service_flap_checks, called("check_for_service_flapping", svc));
		// Flap detection for the host runs along with that for the service, once per result, even
		// when nothing changed.
		EXPECT_EQ(t.after.service_flap_checks, called("check_for_host_flapping", hst));
		// The host's state is fresh here, so a problem with the host up requests no host check.
		// The two rows with the host down expect one each.
		EXPECT_EQ(t.after.host_checks, (int)checks_of(hst).size());
		// Performance data and the broker record don't depend on a state change: a plain OK after
		// OK produces one of each, just as an alert does.
		EXPECT_EQ(1, called("update_service_performance_data", svc));
		EXPECT_EQ(1, records(svc));
		EXPECT_EQ(TRUE, svc->has_been_checked);
	}
}

// Covers the same path as the first problem rows of the table, but lets each result build on the
// state the last one left, so the attempt counter has to carry over by itself.
TEST_F(ServiceResults, ThreeWarningsAfterHardOk) {
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	for (int i = 0; i < 3; i++) {
		// The clock moves in microseconds, so this is one minute. It also ages the host's state by
		// 60 seconds, enough to trigger a host check as HostChecks shows, hence the refreshed
		// last_check on the next line.
		sl_clock_advance(60 * 1000000L);
		hst->last_check = now();
		ASSERT_EQ(OK, submit("web01", "HTTP", 1, "HTTP WARNING: slow"));
	}
	// The attempts run 1, 2, 3, and the third reaches max_check_attempts, which makes it hard.
	EXPECT_EQ("SERVICE ALERT: web01;HTTP;WARNING;SOFT;1;HTTP WARNING: slow\n"
		  "SERVICE ALERT: web01;HTTP;WARNING;SOFT;2;HTTP WARNING: slow\n"
		  "SERVICE ALERT: web01;HTTP;WARNING;HARD;3;HTTP WARNING: slow\n",
		  alerts("SERVICE ALERT: "));
	// The event handler runs for soft and hard changes alike, three times here, while only the
	// hard one notifies.
	EXPECT_EQ(3, called("handle_service_event", http));
	EXPECT_EQ(1, notifications("service_notification", http));
	// flap detection once per result
	EXPECT_EQ(3, called("check_for_service_flapping", http));
}

// The switch silences the log line and nothing else: the state still turns soft and the event
// handler still runs.
TEST_F(ServiceResults, SoftStatesUnloggedWithoutRetryLogging) {
	log_service_retries = FALSE;
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	ASSERT_EQ(OK, submit("web01", "HTTP", 2, "HTTP CRITICAL"));
	EXPECT_EQ(SOFT, http->state_type);
	EXPECT_EQ("", alerts("SERVICE ALERT: "));
	EXPECT_EQ(1, called("handle_service_event", http));
}

// One finished check and the texts it must leave. output may be null, which has to give the same
// text as an empty string.
struct return_code_case {
	// Either flag overrides the return code: the rows with exited_ok 0 or early_timeout 1 return 0
	// with output "OK" and still end critical.
	int return_code, early_timeout, exited_ok;
	const char *output;
	int state;
	const char *plugin_output;
	const char *warning;  // the runtime warning, "" for none
};

TEST_F(ServiceResults, ReturnCodesAndTheirTexts) {
	const return_code_case cases[] = {
		{0, 0, 1, "OK; all fine|t=1", OKS, "OK: all fine", ""},
		{3, 0, 1, "", STATE_UNKNOWN, "(No output returned from plugin)", ""},
		{3, 0, 1, nullptr, STATE_UNKNOWN, "(No output returned from plugin)", ""},
		{4, 0, 1, "x", CRIT, "(Return code of 4 is out of bounds)",
		 "Warning: Return code of 4 for check of service 'HTTP' on host 'web01' was out of bounds.\n"},
		{-1, 0, 1, "x", CRIT, "(Return code of -1 is out of bounds)",
		 "Warning: Return code of -1 for check of service 'HTTP' on host 'web01' was out of bounds.\n"},
		{126, 0, 1, "x", CRIT, "(Return code of 126 is out of bounds - plugin may not be executable)",
		 "Warning: Return code of 126 for check of service 'HTTP' on host 'web01' was out of bounds.Make sure "
		 "the plugin you're trying to run is executable.\n"},
		{127, 0, 1, "x", CRIT, "(Return code of 127 is out of bounds - plugin may be missing)",
		 "Warning: Return code of 127 for check of service 'HTTP' on host 'web01' was out of bounds. Make sure "
		 "the plugin you're trying to run actually exists.\n"},
		{0, 0, 0, "OK", CRIT, "(Service check did not exit properly)",
		 "Warning:  Check of service 'HTTP' on host 'web01' did not exit properly!\n"},
		// one line: no line feed in the short output, so the alert line stays one line
		{0, 1, 1, "OK", CRIT, "(Service check timed out after 1.50 seconds)",
		 "Warning: Check of service 'HTTP' on host 'web01' timed out after 1.500s!\n"},
	};
	for (const return_code_case &c : cases) {
		SCOPED_TRACE(c.return_code);
		// Each row starts from a hard OK, so no row can pass on a state that the one before it
		// left behind.
		set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
		clear_calls();
		check_result cr;
		// The result is built by hand rather than with submit, because the rows vary early_timeout
		// and exited_ok and need a known run time.
		init_check_result(&cr);
		cr.object_check_type = SERVICE_CHECK;
		cr.host_name = strdup("web01");
		cr.service_description = strdup("HTTP");
		cr.start_time.tv_sec = now();
		// Together with the half second below, the check ran 1.5 seconds. That gives "1.50
		// seconds" in the timeout output, "1.500s" in its log line and 1.5 in execution_time.
		cr.finish_time.tv_sec = now() + 1;
		cr.finish_time.tv_usec = 500000;
		cr.return_code = c.return_code;
		cr.early_timeout = c.early_timeout;
		cr.exited_ok = c.exited_ok;
		// strdup must not be given null, and the null has to arrive as null for that row to test
		// anything.
		cr.output = c.output ? strdup(c.output) : nullptr;
		ASSERT_EQ(OK, process_check_result(&cr));
		free_check_result(&cr);
		EXPECT_EQ(c.state, http->current_state);
		EXPECT_STREQ(c.plugin_output, http->plugin_output);
		if (*c.warning) {
			EXPECT_EQ(1, logged(c.warning));
		}
		// Counts by the common prefix, so a second, unexpected warning fails the row too, and so
		// does a warning where none belongs. The text with two blanks after the colon also begins
		// with this prefix.
		EXPECT_EQ(*c.warning ? 1 : 0, logged("Warning: "));
		EXPECT_DOUBLE_EQ(1.5, http->execution_time);
	}
	// The timeout row expects CRIT, which is the value of this setting. Checking it here shows the
	// cause if the setting ever differs.
	EXPECT_EQ(CRIT, service_check_timeout_state);
}

// The text before the first bar is the short output. Later lines are long output until another
// bar, and from there on everything is performance data again.
TEST_F(ServiceResults, OutputPartsAreStored) {
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "HTTP OK|time=0.1s\nline two\nline three\n| size=10B\nstatus=200"));
	EXPECT_STREQ("HTTP OK", http->plugin_output);
	EXPECT_STREQ("line two\nline three\n", http->long_plugin_output);
	// Three pieces from different places are joined with single blanks: the rest of line one, the
	// text after the second bar, and the line below it, whose line feed becomes a blank.
	EXPECT_STREQ("time=0.1s size=10B status=200", http->perf_data);
	// A result with only a short output must clear the other two parts. Otherwise the details of
	// an older result would stand beside the new text.
	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "HTTP OK"));
	EXPECT_EQ(nullptr, http->long_plugin_output);
	EXPECT_EQ(nullptr, http->perf_data);
}

// Checks the same splitting on what a real program prints. check_dummy exits with the status it is
// given, 2, and puts "CRITICAL: " before the text.
TEST_F(ServiceResults, RealPluginOutputIsStoredInItsParts) {
	if (std::string(SITE_PLUGIN_DIR).empty())
		GTEST_SKIP() << "monitoring-plugins-basic is not installed";
	site::testing::RunResult run =
		site::testing::RunProgram({std::string(SITE_PLUGIN_DIR) + "/check_dummy", "2",
					   "RAID degraded; disk 2|disks=3;;;0\nsda ok\nsdb failed\n| io=5c\nerr=1c"});
	ASSERT_EQ(2, run.status) << run.err;
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	ASSERT_EQ(OK, submit("web01", "HTTP", run.status, run.out.c_str()));
	EXPECT_EQ(CRIT, http->current_state);
	// The semicolon after "degraded" has become a colon, since semicolons separate the fields of
	// the alert line. Those in the performance data below stay, because they are part of its
	// format.
	EXPECT_STREQ("CRITICAL: RAID degraded: disk 2", http->plugin_output);
	EXPECT_STREQ("sda ok\nsdb failed\n", http->long_plugin_output);
	EXPECT_STREQ("disks=3;;;0 io=5c err=1c", http->perf_data);
	// The service was OK, so this first critical result is only soft, attempt 1, and the alert
	// carries the short output alone.
	EXPECT_EQ("SERVICE ALERT: web01;HTTP;CRITICAL;SOFT;1;CRITICAL: RAID degraded: disk 2\n",
		  alerts("SERVICE ALERT: "));
}

TEST_F(ServiceResults, PassiveResults) {
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	log_passive_checks = TRUE;
	ASSERT_EQ(OK, submit("web01", "HTTP", 1, "WARNING; from afar", CHECK_TYPE_PASSIVE));
	// The line holds the return code as a number, and the output with its semicolon already
	// replaced, so the fields can still be told apart.
	EXPECT_EQ(1, logged("PASSIVE SERVICE CHECK: web01;HTTP;1;WARNING: from afar\n"));
	EXPECT_EQ(CHECK_TYPE_PASSIVE, http->check_type);
	EXPECT_EQ(WARN, http->current_state);
	// The statistics are kept in buckets by time, and the result must be counted in the current
	// one.
	EXPECT_EQ(1, check_statistics[PASSIVE_SERVICE_CHECK_STATS]
			     .bucket[check_statistics[PASSIVE_SERVICE_CHECK_STATS].current_bucket]);

	// refused passive results change nothing
	time_t last_check = http->last_check;
	// The service's own switch and the global one are each turned off alone and put back
	// afterwards, so each refusal has exactly one cause.
	http->accept_passive_checks = FALSE;
	clear_calls();
	EXPECT_EQ(ERROR, submit("web01", "HTTP", 2, "CRITICAL", CHECK_TYPE_PASSIVE));
	http->accept_passive_checks = TRUE;
	accept_passive_service_checks = FALSE;
	EXPECT_EQ(ERROR, submit("web01", "HTTP", 2, "CRITICAL", CHECK_TYPE_PASSIVE));
	accept_passive_service_checks = TRUE;
	EXPECT_EQ(WARN, http->current_state);
	EXPECT_EQ(last_check, http->last_check);
	// Refusal comes before any processing: no handler, notification or log line, and the state
	// stays at the warning accepted above.
	EXPECT_TRUE(nothing_called());
	EXPECT_TRUE(log_lines().empty());
}

TEST_F(ServiceResults, RunningCountAndExecutingFlag) {
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	// Pretends that one check is in flight. The first result brings the count to 0, and the
	// second, with no check running, must leave it there.
	currently_running_service_checks = 1;
	http->is_executing = TRUE;
	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "OK"));
	EXPECT_EQ(0, currently_running_service_checks);
	EXPECT_FALSE(http->is_executing);
	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "OK"));
	EXPECT_EQ(0, currently_running_service_checks) << "never below 0";
}

// A freshness check may finish after another result has made the service fresh again. Its critical
// result must then not overwrite the newer state.
TEST_F(ServiceResults, FreshnessResultWhileFreshIsDropped) {
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	http->freshness_threshold = 600;
	time_t last_check = http->last_check;  // a minute ago: fresh
	http->is_being_freshened = TRUE;
	// Dropping the result is not an error for the caller, so this returns OK although the state,
	// the check time and the broker records stay as they were.
	EXPECT_EQ(OK, submit("web01", "HTTP", 2, "CRITICAL", CHECK_TYPE_ACTIVE, CHECK_OPTION_FRESHNESS_CHECK));
	// The flag is cleared for a dropped result as well as for one that counts. Left set, it would
	// go on marking a freshness check that has already ended.
	EXPECT_FALSE(http->is_being_freshened);
	EXPECT_EQ(OKS, http->current_state);
	EXPECT_EQ(last_check, http->last_check);
	EXPECT_EQ(0, records(http));
	EXPECT_EQ(0, logged("Warning: ")) << "asked without logging";

	// 700 seconds is beyond the threshold of 600, so the same submission now changes the state.
	http->last_check = now() - 700;  // stale: the result counts
	http->is_being_freshened = TRUE;
	EXPECT_EQ(OK, submit("web01", "HTTP", 2, "CRITICAL", CHECK_TYPE_ACTIVE, CHECK_OPTION_FRESHNESS_CHECK));
	EXPECT_FALSE(http->is_being_freshened);
	EXPECT_EQ(CRIT, http->current_state);
	EXPECT_EQ(0, logged("are stale by"));
}

struct ack_case {
	const char *name;
	int ack_type;
	prior before;
	int return_code;
	// Stands for both the acknowledgement and its comment: they stay together or go together.
	bool kept;
};

// A normal acknowledgement ends with any change of state, a sticky one only with recovery. From
// critical, return code 1 removes the normal one and keeps the sticky one. Turning from soft to
// hard within the same state is no such change.
TEST_F(ServiceResults, AcknowledgementRemoval) {
	const ack_case cases[] = {
		{"normal, problem changes state", ACKNOWLEDGEMENT_NORMAL, {CRIT, HARD, 3, CRIT, STATE_UP, 0}, 1, false},
		{"normal, same hard problem", ACKNOWLEDGEMENT_NORMAL, {CRIT, HARD, 3, CRIT, STATE_UP, 0}, 2, true},
		{"normal, soft problem turns hard", ACKNOWLEDGEMENT_NORMAL, {CRIT, SOFT, 2, OKS, STATE_UP, 0}, 2, true},
		{"normal, recovery", ACKNOWLEDGEMENT_NORMAL, {CRIT, HARD, 3, CRIT, STATE_UP, 0}, 0, false},
		{"sticky, problem changes state", ACKNOWLEDGEMENT_STICKY, {CRIT, HARD, 3, CRIT, STATE_UP, 0}, 1, true},
		{"sticky, recovery", ACKNOWLEDGEMENT_STICKY, {CRIT, HARD, 3, CRIT, STATE_UP, 0}, 0, false},
	};
	for (const ack_case &c : cases) {
		SCOPED_TRACE(c.name);
		set_prior(http, c.before);
		http->problem_has_been_acknowledged = TRUE;
		http->acknowledgement_type = c.ack_type;
		unsigned long id = 0;
		// The comment belongs to the acknowledgement, and its id is kept so that the test can look
		// for it once the result is in.
		ASSERT_EQ(OK, add_new_service_comment(ACKNOWLEDGEMENT_COMMENT, "web01", "HTTP", now(), "admin", "on it",
						      FALSE, COMMENTSOURCE_INTERNAL, FALSE, 0, &id));
		ASSERT_EQ(OK, submit("web01", "HTTP", c.return_code, "output"));
		EXPECT_EQ(c.kept, http->problem_has_been_acknowledged == TRUE);
		EXPECT_EQ(c.kept ? c.ack_type : ACKNOWLEDGEMENT_NONE, http->acknowledgement_type);
		EXPECT_EQ(c.kept, find_service_comment(id) != nullptr);
		// Rows that keep the acknowledgement also keep their comment, so it is removed here before
		// the next row adds its own.
		delete_all_service_comments("web01", "HTTP");
	}
}

TEST_F(ServiceResults, EventAndProblemNumbers) {
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	// A recognisable number, so that its move into last_event_id can be seen when the new event
	// takes its place.
	http->current_event_id = 7;
	http->current_problem_id = 0;
	// Both counters are global and may already have advanced, so the test compares with their
	// values at this point instead of fixed numbers.
	unsigned long event = next_event_id, problem = next_problem_id;
	ASSERT_EQ(OK, submit("web01", "HTTP", 2, "CRITICAL"));
	EXPECT_EQ(7u, http->last_event_id);
	EXPECT_EQ(event, http->current_event_id);
	EXPECT_EQ(problem, http->current_problem_id);
	EXPECT_EQ(now(), http->last_state_change);

	ASSERT_EQ(OK, submit("web01", "HTTP", 1, "WARNING"));  // a new event, the same problem
	EXPECT_EQ(event + 1, http->current_event_id);
	EXPECT_EQ(problem, http->current_problem_id);
	ASSERT_EQ(OK, submit("web01", "HTTP", 1, "WARNING"));  // no change: no numbers
	// Three results have used two event numbers: OK to critical and critical to warning. The
	// repeated warning took none.
	EXPECT_EQ(event + 2, next_event_id);

	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "OK"));
	// Recovery moves the problem number to last_problem_id and leaves 0, which means no open
	// problem. Critical and warning shared one number, so the counter has moved by one.
	EXPECT_EQ(0u, http->current_problem_id);
	EXPECT_EQ(problem, http->last_problem_id);
	EXPECT_EQ(problem + 1, next_problem_id);
}

TEST_F(ServiceResults, StalkingLogsChangedOutputInAHardState) {
	service *disk = find_service("web01", "Disk");
	// A volatile service logs a repeated hard problem anyway, so with the flag on the test could
	// not tell stalking from volatility.
	disk->is_volatile = FALSE;
	set_prior(disk, {WARN, HARD, 3, WARN, STATE_UP, 0});
	// The service owns this string, so the old one is released before a known text takes its
	// place. The first result repeats that text and must log nothing.
	free(disk->plugin_output);
	disk->plugin_output = strdup("DISK WARNING: 91%");
	ASSERT_EQ(OK, submit("web01", "Disk", 1, "DISK WARNING: 91%"));
	EXPECT_EQ("", alerts("SERVICE ALERT: "));
	ASSERT_EQ(OK, submit("web01", "Disk", 1, "DISK WARNING: 92%"));
	// State and attempt are unchanged; going from 91% to 92% in the output is enough for a line.
	EXPECT_EQ("SERVICE ALERT: web01;Disk;WARNING;HARD;3;DISK WARNING: 92%\n", alerts("SERVICE ALERT: "));
	clear_calls();
	ASSERT_EQ(OK, submit("web01", "Disk", 1, "DISK WARNING: 92%\nsda1 full"));  // the long output counts too
	// The short output is still the one at 92%, so the logged line looks like the previous one.
	// What triggered it, the added "sda1 full", does not appear in it.
	EXPECT_EQ(1, logged("SERVICE ALERT: web01;Disk;WARNING;HARD;3;DISK WARNING: 92%\n"));
	clear_calls();
	// HTTP stalks nothing
	set_prior(http, {WARN, HARD, 3, WARN, STATE_UP, 0});
	// A changed output in a hard warning, as for Disk above, but without stalking options it
	// leaves no line.
	ASSERT_EQ(OK, submit("web01", "HTTP", 1, "new text"));
	EXPECT_EQ("", alerts("SERVICE ALERT: "));
}

TEST_F(ServiceResults, HostChecks) {
	// the host was never checked: an OK service result asks for its first check
	hst->has_been_checked = FALSE;
	hst->last_check = 0;
	hst->next_check = 0;
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "OK"));
	// scheduled packs the time and the options of a check into one number, so this compares count,
	// time and option together: one check, now, marked as a dependency check.
	EXPECT_EQ(std::vector<long>{scheduled(now(), CHECK_OPTION_DEPENDENCY_CHECK)}, checks_of(hst));

	// ... unless its first check is due within five minutes anyway
	clear_calls();
	// 120 seconds is inside the five minute window, so the planned check is left to do the work
	// and none is added.
	hst->next_check = now() + 120;
	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "OK"));
	EXPECT_EQ(0, (int)checks_of(hst).size());

	// a problem while the host's state is older than the cache horizon rechecks the host
	clear_calls();
	hst->has_been_checked = TRUE;
	hst->last_check = now() - 60;
	ASSERT_EQ(OK, submit("web01", "HTTP", 2, "CRITICAL"));
	EXPECT_EQ(std::vector<long>{scheduled(now(), CHECK_OPTION_DEPENDENCY_CHECK)}, checks_of(hst));

	// a recent host state is used as it is, and counted
	clear_calls();
	hst->last_check = now();
	// The bucket may already hold counts from earlier steps, so only the difference of one is
	// checked.
	int before = check_statistics[ACTIVE_CACHED_HOST_CHECK_STATS]
			     .bucket[check_statistics[ACTIVE_CACHED_HOST_CHECK_STATS].current_bucket];
	ASSERT_EQ(OK, submit("web01", "HTTP", 2, "CRITICAL"));
	EXPECT_EQ(0, (int)checks_of(hst).size());
	EXPECT_EQ(before + 1, check_statistics[ACTIVE_CACHED_HOST_CHECK_STATS]
				      .bucket[check_statistics[ACTIVE_CACHED_HOST_CHECK_STATS].current_bucket]);

	// host checks switched off: the host is taken as it was and its notification logic runs
	clear_calls();
	execute_host_checks = FALSE;
	// With the host down, a service problem would normally request a host check, as the transition
	// table shows. The switch prevents that, but the host notification logic still has to run
	// once.
	hst->current_state = STATE_DOWN;
	ASSERT_EQ(OK, submit("web01", "HTTP", 2, "CRITICAL"));
	execute_host_checks = TRUE;
	EXPECT_EQ(0, (int)checks_of(hst).size());
	EXPECT_EQ(1, notifications("host_notification", hst));
}

// Each expected value is an interval times 60: 5 gives 300 and 1 gives 60. The third row starts on
// soft attempt 2, so its result is the third and turns hard, which brings back the longer
// interval.
TEST_F(ServiceResults, Rescheduling) {
	struct row {
		const char *name;
		prior before;
		int return_code;
		time_t last_check_age;  // of the result's start
		time_t delay;           // of the next check after the result's start
	};
	const row rows[] = {
		{"ok: check interval", {OKS, HARD, 1, OKS, STATE_UP, 0}, 0, 0, 300},
		{"soft problem: retry interval", {OKS, HARD, 1, OKS, STATE_UP, 0}, 2, 0, 60},
		{"hard problem: check interval", {CRIT, SOFT, 2, OKS, STATE_UP, 0}, 2, 0, 300},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		set_prior(http, r.before);
		clear_calls();
		ASSERT_EQ(OK, submit("web01", "HTTP", r.return_code, "text"));
		EXPECT_EQ(std::vector<long>{scheduled(now() + r.delay, 0)}, checks_of(http));
		EXPECT_TRUE(http->should_be_scheduled);
	}

	// a result that started long ago: the next check is counted from now
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	clear_calls();
	check_result cr;
	init_check_result(&cr);
	cr.object_check_type = SERVICE_CHECK;
	cr.host_name = strdup("web01");
	cr.service_description = strdup("HTTP");
	cr.reschedule_check = TRUE;
	// Counted from its start, the next check would be due at 1000 - 300 = 700 seconds in the past,
	// so the interval has to be added to the present time instead.
	cr.start_time.tv_sec = cr.finish_time.tv_sec = now() - 1000;
	cr.output = strdup("OK");
	ASSERT_EQ(OK, process_check_result(&cr));
	free_check_result(&cr);
	EXPECT_EQ(std::vector<long>{scheduled(now() + 300, 0)}, checks_of(http));

	// a passive result asks for no new check unless the state changed
	clear_calls();
	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "OK", CHECK_TYPE_PASSIVE));
	EXPECT_EQ(0, (int)checks_of(http).size());
	// Going from OK to critical is the change that lets a passive result request a check, and
	// exactly one.
	ASSERT_EQ(OK, submit("web01", "HTTP", 2, "CRITICAL", CHECK_TYPE_PASSIVE));
	EXPECT_EQ(1, (int)checks_of(http).size());

	// past 2038 the next check still lies ahead, not in 1901
	sl_clock_set(2240000000, 0);
	// Comes after the clock was moved, so that last_check is a minute before the new time and not
	// decades before it.
	set_prior(http, {OKS, HARD, 1, OKS, STATE_UP, 0});
	clear_calls();
	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "OK"));
	// The time is above 2147483647, the largest signed 32-bit value, so a sum held in 32 bits
	// would turn negative and miss this expectation.
	EXPECT_EQ(std::vector<long>{scheduled((time_t)2240000000 + 300, 0)}, checks_of(http));

	// nothing is scheduled for a service without active checks
	clear_calls();
	// The service is otherwise ready to be rescheduled, and the same OK result requested a check
	// just above, so the missing check is due to this switch alone.
	http->checks_enabled = FALSE;
	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "OK"));
	EXPECT_EQ(0, (int)checks_of(http).size());
}

TEST_F(ServiceResults, BrokerRecordAttributes) {
	// Makes the service look never checked, which is what gives the first record its attribute.
	http->last_check = 0;
	http->has_been_checked = FALSE;
	ASSERT_EQ(OK, submit("web01", "HTTP", 0, "OK"));        // first check, no alert
	ASSERT_EQ(OK, submit("web01", "HTTP", 2, "CRITICAL"));  // alert
	// Without this jump to the last attempt, the next critical result would be soft attempt 2 and
	// raise an alert of its own. As a repeated hard problem it carries neither attribute.
	set_prior(http, {CRIT, HARD, 3, CRIT, STATE_UP, 0});
	ASSERT_EQ(OK, submit("web01", "HTTP", 2, "CRITICAL"));  // neither
	// The records come in the order of the three results, so a record that is missing or extra
	// fails here too.
	EXPECT_EQ((std::vector<int>{NEBATTR_CHECK_FIRST, NEBATTR_CHECK_ALERT, 0}), record_attrs(http));
	const processed_result &last = processed_results().back();
	EXPECT_EQ(CRIT, last.state);
	EXPECT_EQ(HARD, last.state_type);
	EXPECT_EQ("CRITICAL", last.output);
}

// Each argument is null in turn while the other is valid, so neither test can pass because of the
// other argument.
TEST_F(ServiceResults, NullArguments) {
	check_result cr;
	init_check_result(&cr);
	EXPECT_EQ(ERROR, handle_async_service_check_result(nullptr, &cr));
	EXPECT_EQ(ERROR, handle_async_service_check_result(http, nullptr));
}

}  // namespace
