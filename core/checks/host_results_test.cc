// The host state machine: tables of (prior state, result) -> (state, state type, attempt,
// alert line, calls made); reachability through a table of parent trees; propagation to
// parents and children; return codes, passive results, stalking and rescheduling.
#include "results_testing.h"

#include <sentrel/broker.h>
#include <sentrel/nebstructs.h>

#include <map>

namespace {

// router <- switch <- web01, and dual with two parents (router, spare).
const char *const kSite = R"(
define host {
	use tpl
	host_name router
}
define host {
	use tpl
	host_name switch
	parents router
}
define host {
	use tpl
	host_name web01
	parents switch
	check_interval 5
	retry_interval 1
	stalking_options d
}
define host {
	use tpl
	host_name spare
}
define host {
	use tpl
	host_name dual
	parents router,spare
}
define host {
	use tpl
	host_name single
	max_check_attempts 1
}
define host {
	host_name bare
	max_check_attempts 3
}
)";

constexpr int UP = STATE_UP, DOWN = STATE_DOWN, UNREACH = STATE_UNREACHABLE;
constexpr int SOFT = SOFT_STATE, HARD = HARD_STATE;

// State loaded into a host before a result is fed in. The attempt is the value before the check's
// own adjustment: {DOWN, SOFT, 2, UP} is a host that has failed twice and was last hard UP.
struct prior {
	int state, type, attempt, last_hard_state;
};

// What one check must leave behind. The last two numbers count calls made for that host during
// this check alone.
struct expected {
	int state, type, attempt;
	const char *alert;  // the whole alert line, "" for none
	int notifications, handlers;
};

struct transition {
	const char *name;
	const char *host;
	prior before;
	int return_code;
	expected after;
};

// Fixture that loads the site above and gives every host the same settled past, so a test sets
// only the hosts it wants different.
class HostResults : public Results {
protected:
	std::string site() override { return kSite; }

	void SetUp() override {
		Results::SetUp();
		// A fatal assertion in the base SetUp only leaves that function, so without this test the
		// loop would walk hosts that may not have been loaded.
		if (HasFatalFailure())
			return;
		for (host *h = host_list; h; h = h->next)
			set_prior(h, {UP, HARD, 1, UP});
	}

	// Gives current and last state the same value, so the next result alone decides whether there
	// is a change. Problem ids, acknowledgement and plugin output are left alone and carry over
	// between calls.
	void set_prior(host *h, const prior &p) {
		h->current_state = h->last_state = p.state;
		h->state_type = p.type;
		h->current_attempt = p.attempt;
		h->last_hard_state = p.last_hard_state;
		h->has_been_checked = TRUE;
		// One minute in the past makes the host already checked, not a first check. The freshness
		// test also relies on this age.
		h->last_check = now() - 60;
	}

	// An active check as the scheduler runs it: the attempt is adjusted just before.
	int check(const char *name, int return_code, const char *output = "PING text") {
		// This step changes the attempt that the result is judged by: DOWN, SOFT, 2 becomes 3
		// here, which reaches max_check_attempts 3, so the failure turns hard.
		adjust_host_check_attempt(find_host(name), TRUE);
		return submit(name, nullptr, return_code, output);
	}
};

// max_check_attempts 3 (single: 1); host retries logged.
const transition kTransitions[] = {
	{"up stays up", "web01", {UP, HARD, 1, UP}, 0, {UP, HARD, 1, "", 0, 0}},
	{"warning is up", "web01", {UP, HARD, 1, UP}, 1, {UP, HARD, 1, "", 0, 0}},
	{"first failure is soft",
	 "web01",
	 {UP, HARD, 1, UP},
	 2,
	 {DOWN, SOFT, 1, "HOST ALERT: web01;DOWN;SOFT;1;PING text\n", 0, 1}},
	{"second failure",
	 "web01",
	 {DOWN, SOFT, 1, UP},
	 2,
	 {DOWN, SOFT, 2, "HOST ALERT: web01;DOWN;SOFT;2;PING text\n", 0, 1}},
	{"third failure turns hard",
	 "web01",
	 {DOWN, SOFT, 2, UP},
	 2,
	 {DOWN, HARD, 3, "HOST ALERT: web01;DOWN;HARD;3;PING text\n", 1, 1}},
	{"repeated hard failure notifies and logs nothing",
	 "web01",
	 {DOWN, HARD, 3, DOWN},
	 2,
	 {DOWN, HARD, 1, "", 1, 0}},
	{"hard recovery",
	 "web01",
	 {DOWN, HARD, 1, DOWN},
	 0,
	 {UP, HARD, 1, "HOST ALERT: web01;UP;HARD;1;PING text\n", 1, 1}},
	{"soft recovery",
	 "web01",
	 {DOWN, SOFT, 2, UP},
	 0,
	 {UP, SOFT, 1, "HOST ALERT: web01;UP;SOFT;3;PING text\n", 0, 1}},
	{"soft up becomes hard up", "web01", {UP, SOFT, 1, UP}, 0, {UP, HARD, 1, "", 0, 0}},
	{"one attempt allowed: the first failure is hard",
	 "single",
	 {UP, HARD, 1, UP},
	 2,
	 {DOWN, HARD, 1, "HOST ALERT: single;DOWN;HARD;1;PING text\n", 1, 1}},
	{"timed-out plugin code",
	 "web01",
	 {UP, HARD, 1, UP},
	 3,
	 {DOWN, SOFT, 1, "HOST ALERT: web01;DOWN;SOFT;1;PING text\n", 0, 1}},
};

// Runs each row as one active check. In "soft recovery" the attempt goes from 2 to 3 before the
// result is handled, the alert line is written with 3, and the host then ends at attempt 1.
TEST_F(HostResults, Transitions) {
	for (const transition &t : kTransitions) {
		SCOPED_TRACE(t.name);
		host *h = find_host(t.host);
		set_prior(h, t.before);
		// Counts and alert text are compared per row, so whatever the row before left must be
		// dropped first.
		clear_calls();
		ASSERT_EQ(OK, check(t.host, t.return_code));
		EXPECT_EQ(t.after.state, h->current_state);
		EXPECT_EQ(t.after.type, h->state_type);
		EXPECT_EQ(t.after.attempt, h->current_attempt);
		// Handling the result moves the old current state into last_state, even when the state
		// stays the same.
		EXPECT_EQ(t.before.state, h->last_state);
		EXPECT_EQ(t.after.alert, alerts("HOST ALERT: "));
		EXPECT_EQ(t.after.notifications, notifications("host_notification", h));
		EXPECT_EQ(t.after.handlers, called("handle_host_event", h));
		// From here on the values are the same for all rows: these steps run once per result,
		// whether or not the state changed.
		EXPECT_EQ(1, called("check_for_host_flapping", h));
		EXPECT_EQ(now(), h->last_state_history_update);  // an actual check always records
		EXPECT_EQ(1, called("obsessive_compulsive_host_check_processor", h));
		EXPECT_EQ(1, called("update_host_performance_data", h));
		EXPECT_EQ(1, records(h));
	}
}

TEST_F(HostResults, ThreeFailuresThenRecovery) {
	host *web = find_host("web01");
	// Four failures against a limit of three: attempts 1 and 2 are soft, 3 is hard, and the fourth
	// starts again at 1, notifying without an alert line.
	for (int i = 0; i < 4; i++) {
		// The clock counts in microseconds, so this is one minute between checks.
		sl_clock_advance(60 * 1000000L);
		ASSERT_EQ(OK, check("web01", 2, "CRITICAL - Host Unreachable (10.0.0.1)"));
	}
	ASSERT_EQ(OK, check("web01", 0, "PING OK"));
	EXPECT_EQ("HOST ALERT: web01;DOWN;SOFT;1;CRITICAL - Host Unreachable (10.0.0.1)\n"
		  "HOST ALERT: web01;DOWN;SOFT;2;CRITICAL - Host Unreachable (10.0.0.1)\n"
		  "HOST ALERT: web01;DOWN;HARD;3;CRITICAL - Host Unreachable (10.0.0.1)\n"
		  "HOST ALERT: web01;UP;HARD;1;PING OK\n",
		  alerts("HOST ALERT: "));
	EXPECT_EQ(3, notifications("host_notification", web));  // hard problem, its repeat, the recovery
	EXPECT_EQ(UP, web->current_state);
	EXPECT_EQ(1, web->current_attempt);
}

// Turning off retry logging hides the soft lines but not the counting: the third failure is still
// logged as attempt 3.
TEST_F(HostResults, SoftStatesUnloggedWithoutRetryLogging) {
	log_host_retries = FALSE;
	ASSERT_EQ(OK, check("web01", 2));
	ASSERT_EQ(OK, check("web01", 2));
	EXPECT_EQ("", alerts("HOST ALERT: "));
	ASSERT_EQ(OK, check("web01", 2));
	EXPECT_EQ("HOST ALERT: web01;DOWN;HARD;3;PING text\n", alerts("HOST ALERT: "));
}

// One tree: the named host fails while the listed hosts hold the given states, and unlisted hosts
// are UP. The last field is the state the failing host must get.
struct tree_case {
	const char *name;
	const char *host;
	std::map<std::string, int> parents;  // states of other hosts
	int state;
};

// One UP parent is enough for DOWN; UNREACHABLE needs every parent to be not UP. The grandparent
// row shows that only direct parents count: switch is DOWN, so web01 is UNREACHABLE although
// router is UP.
TEST_F(HostResults, ReachabilityThroughParentTrees) {
	const tree_case cases[] = {
		{"no parents", "router", {}, DOWN},
		{"parent up", "switch", {{"router", UP}}, DOWN},
		{"parent down", "switch", {{"router", DOWN}}, UNREACH},
		{"parent down, grandparent up", "web01", {{"switch", DOWN}, {"router", UP}}, UNREACH},
		{"parent unreachable", "web01", {{"switch", UNREACH}, {"router", DOWN}}, UNREACH},
		{"one of two parents up", "dual", {{"router", DOWN}, {"spare", UP}}, DOWN},
		{"both parents down", "dual", {{"router", DOWN}, {"spare", DOWN}}, UNREACH},
		{"both parents unreachable", "dual", {{"router", UNREACH}, {"spare", UNREACH}}, UNREACH},
	};
	for (const tree_case &c : cases) {
		SCOPED_TRACE(c.name);
		// Puts the whole tree back to UP, since the parents and the checked host of the row before
		// would otherwise shape this one.
		for (host *h = host_list; h; h = h->next)
			set_prior(h, {UP, HARD, 1, UP});
		for (const auto &[name, state] : c.parents)
			set_prior(find_host(name.c_str()), {state, HARD, 1, state});
		host *h = find_host(c.host);
		clear_calls();
		ASSERT_EQ(OK, check(c.host, 2, "down"));
		EXPECT_EQ(c.state, h->current_state);
		// Each row is a first failure from hard UP, so type and attempt are fixed and only the
		// state name varies.
		EXPECT_EQ(std::string("HOST ALERT: ") + c.host + ";" + host_state_name(c.state) + ";SOFT;1;down\n",
			  alerts("HOST ALERT: "));
		// the function on its own agrees
		EXPECT_EQ(c.state, determine_host_reachability(h));
	}
	host *up = find_host("spare");
	// The last row left this host UNREACHABLE. Once UP it is reported as UP, and a null host gives
	// DOWN.
	set_prior(up, {UP, HARD, 1, UP});
	EXPECT_EQ(UP, determine_host_reachability(up));
	EXPECT_EQ(DOWN, determine_host_reachability(nullptr));
}

TEST_F(HostResults, FailurePropagatesToUpParentsAndReachableChildren) {
	host *router = find_host("router"), *sw = find_host("switch"), *web = find_host("web01");
	// switch goes down: its UP parent is checked as a dependency, its child as it is
	ASSERT_EQ(OK, check("switch", 2));
	// Each entry combines the time and the options of a requested check. Comparing the whole
	// vector also proves that exactly one was requested.
	EXPECT_EQ(std::vector<long>{scheduled(now(), CHECK_OPTION_DEPENDENCY_CHECK)}, checks_of(router));
	EXPECT_EQ(std::vector<long>{scheduled(now(), CHECK_OPTION_NONE)}, checks_of(web));

	// an UNREACHABLE child is not asked; a DOWN parent is not asked
	clear_calls();
	// Without this the switch would still be DOWN from the step above, and the next result would
	// be a repeat instead of a new failure.
	set_prior(sw, {UP, HARD, 1, UP});
	set_prior(router, {DOWN, HARD, 1, DOWN});
	set_prior(web, {UNREACH, HARD, 1, UNREACH});
	ASSERT_EQ(OK, check("switch", 2));
	EXPECT_EQ(UNREACH, sw->current_state);
	EXPECT_EQ(0, (int)checks_of(router).size());
	EXPECT_EQ(0, (int)checks_of(web).size());

	// a recovery asks every parent and child that is not UP, as dependencies
	clear_calls();
	// Router is still DOWN and web01 still UNREACHABLE from the previous step, which is why both
	// are asked here.
	set_prior(sw, {DOWN, HARD, 1, DOWN});
	ASSERT_EQ(OK, check("switch", 0));
	EXPECT_EQ(std::vector<long>{scheduled(now(), CHECK_OPTION_DEPENDENCY_CHECK)}, checks_of(router));
	EXPECT_EQ(std::vector<long>{scheduled(now(), CHECK_OPTION_DEPENDENCY_CHECK)}, checks_of(web));
}

// A timeout or a bad exit makes the host DOWN even with return code 0, and the plugin's text gives
// way to a message. Code 3 is within bounds, so its text is kept.
TEST_F(HostResults, ReturnCodesAndTheirTexts) {
	struct row {
		int return_code, early_timeout, exited_ok;
		int state;
		const char *plugin_output, *warning;
	};
	const row rows[] = {
		{0, 1, 1, DOWN, "(Host check timed out after 1.50 seconds)",
		 "Warning: Check of host 'web01' timed out after 1.50 seconds\n"},
		{0, 0, 0, DOWN, "(Host check did not exit properly)",
		 "Warning:  Check of host 'web01' did not exit properly!\n"},
		{4, 0, 1, DOWN, "(Return code of 4 is out of bounds)",
		 "Warning: Return code of 4 for check of host 'web01' was out of bounds.\n"},
		{126, 0, 1, DOWN, "(Return code of 126 is out of bounds - plugin may be missing)",
		 "Warning: Return code of 126 for check of host 'web01' was out of bounds. Make sure the plugin you're "
		 "trying to run actually exists.\n"},
		{127, 0, 1, DOWN, "(Return code of 127 is out of bounds - plugin may be missing)",
		 "Warning: Return code of 127 for check of host 'web01' was out of bounds. Make sure the plugin you're "
		 "trying to run actually exists.\n"},
		{3, 0, 1, DOWN, "PING UNKNOWN: x", ""},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.return_code);
		host *web = find_host("web01");
		set_prior(web, {UP, HARD, 1, UP});
		clear_calls();
		check_result cr;
		init_check_result(&cr);
		cr.host_name = strdup("web01");
		cr.start_time.tv_sec = now();
		cr.finish_time.tv_sec = now() + 1;
		// With the extra second above, the run lasts 1.5 seconds, the "1.50" in the timeout texts.
		cr.finish_time.tv_usec = 500000;
		cr.return_code = r.return_code;
		cr.early_timeout = r.early_timeout;
		cr.exited_ok = r.exited_ok;
		// Covers the parsing too: the semicolon is stored as a colon, the first line becomes the
		// plugin output, and what follows the bar becomes performance data. The string is on the
		// heap because free_check_result releases it.
		cr.output = strdup("PING UNKNOWN; x\nlong|a=1");
		ASSERT_EQ(OK, process_check_result(&cr));
		free_check_result(&cr);
		EXPECT_EQ(r.state, web->current_state);
		EXPECT_STREQ(r.plugin_output, web->plugin_output);
		// An empty warning in the row means that no warning at all may be logged.
		EXPECT_EQ(*r.warning ? 1 : 0, logged("Warning: "));
		if (*r.warning) {
			EXPECT_EQ(1, logged(r.warning));
		}
		if (r.early_timeout) {  // the timed-out check's outputs are all replaced
			EXPECT_EQ(nullptr, web->perf_data);
			EXPECT_EQ(nullptr, web->long_plugin_output);
		} else {
			// An out-of-bounds code replaces only the first line of output; performance data from
			// the plugin is still stored.
			EXPECT_STREQ("a=1", web->perf_data);
		}
	}
}

// The same code 1 leaves the host UP under the default setting, as the "warning is up" row shows.
TEST_F(HostResults, AggressiveCheckingTakesWarningAsDown) {
	use_aggressive_host_checking = TRUE;
	ASSERT_EQ(OK, check("web01", 1));
	use_aggressive_host_checking = FALSE;
	EXPECT_EQ(DOWN, find_host("web01")->current_state);
}

TEST_F(HostResults, HostWithoutCheckCommandIsAssumedUp) {
	host *bare = find_host("bare");
	// This host does not use the template, so it has no check command. The case depends on that:
	// code 2 and its text are then ignored.
	ASSERT_EQ(nullptr, bare->check_command);
	ASSERT_EQ(OK, check("bare", 2, "anything"));
	EXPECT_EQ(UP, bare->current_state);
	EXPECT_STREQ("(Host assumed to be UP)", bare->plugin_output);
}

TEST_F(HostResults, EmptyOutput) {
	ASSERT_EQ(OK, check("web01", 0, ""));
	EXPECT_STREQ("(No output returned from host check)", find_host("web01")->plugin_output);
}

// Passive codes are host states, not plugin codes: 1 means DOWN here, while an active check
// returning 1 is UP by default.
TEST_F(HostResults, PassiveResults) {
	host *sw = find_host("switch"), *router = find_host("router");
	set_prior(router, {DOWN, HARD, 1, DOWN});
	log_passive_checks = TRUE;
	// default settings: hard at once, attempt 1, not translated
	ASSERT_EQ(OK, submit("switch", nullptr, 1, "DOWN; from afar", CHECK_TYPE_PASSIVE));
	// Router is DOWN, so a translated result would be UNREACHABLE; DOWN shows that the submitted
	// state was taken as it is.
	EXPECT_EQ(DOWN, sw->current_state);
	EXPECT_EQ(HARD, sw->state_type);
	EXPECT_EQ(1, sw->current_attempt);
	EXPECT_EQ(1, logged("PASSIVE HOST CHECK: switch;1;DOWN: from afar\n"));
	EXPECT_EQ("HOST ALERT: switch;DOWN;HARD;1;DOWN: from afar\n", alerts("HOST ALERT: "));
	EXPECT_EQ(1, notifications("host_notification", sw));
	EXPECT_EQ(CHECK_TYPE_PASSIVE, sw->check_type);

	// translated when asked to
	translate_passive_host_checks = TRUE;
	set_prior(sw, {UP, HARD, 1, UP});
	ASSERT_EQ(OK, submit("switch", nullptr, 1, "DOWN", CHECK_TYPE_PASSIVE));
	translate_passive_host_checks = FALSE;
	EXPECT_EQ(UNREACH, sw->current_state);

	// soft when passive results are soft: the attempt steps as for active checks
	passive_host_checks_are_soft = TRUE;
	set_prior(sw, {UP, HARD, 1, UP});
	ASSERT_EQ(OK, submit("switch", nullptr, 1, "DOWN", CHECK_TYPE_PASSIVE));
	EXPECT_EQ(SOFT, sw->state_type);
	ASSERT_EQ(OK, submit("switch", nullptr, 1, "DOWN", CHECK_TYPE_PASSIVE));
	EXPECT_EQ(SOFT, sw->state_type);
	// These results bypass check(), so the step from 1 to 2 is made while the passive result is
	// processed. Two is below the limit of 3, hence still soft.
	EXPECT_EQ(2, sw->current_attempt);
	passive_host_checks_are_soft = FALSE;

	// a code that names no host state is DOWN, never a state hosts do not have
	set_prior(sw, {UP, HARD, 1, UP});
	ASSERT_EQ(OK, submit("switch", nullptr, 3, "UNKNOWN", CHECK_TYPE_PASSIVE));
	EXPECT_EQ(DOWN, sw->current_state);

	// refused: nothing changes
	clear_calls();
	time_t last_check = sw->last_check;
	// The host's own switch and the global one are tried one at a time, each with the other on, to
	// show that either is enough to refuse.
	sw->accept_passive_checks = FALSE;
	EXPECT_EQ(ERROR, submit("switch", nullptr, 0, "UP", CHECK_TYPE_PASSIVE));
	sw->accept_passive_checks = TRUE;
	accept_passive_host_checks = FALSE;
	EXPECT_EQ(ERROR, submit("switch", nullptr, 0, "UP", CHECK_TYPE_PASSIVE));
	accept_passive_host_checks = TRUE;
	EXPECT_EQ(last_check, sw->last_check);
	EXPECT_EQ(DOWN, sw->current_state);
	EXPECT_TRUE(nothing_called());
}

TEST_F(HostResults, FreshnessResultWhileFreshIsDropped) {
	host *web = find_host("web01");
	web->freshness_threshold = 600;  // checked a minute ago: fresh
	web->is_being_freshened = TRUE;
	// The last check is 60 seconds old against a threshold of 600. The result is dropped without a
	// record but still returns OK, and the freshening flag is cleared so a later freshness check
	// is not held up.
	EXPECT_EQ(OK, submit("web01", nullptr, 2, "down", CHECK_TYPE_ACTIVE, CHECK_OPTION_FRESHNESS_CHECK));
	EXPECT_FALSE(web->is_being_freshened);
	EXPECT_EQ(UP, web->current_state);
	EXPECT_EQ(0, records(web));
	// Now 700 seconds old, past the threshold, so the same result is processed.
	web->last_check = now() - 700;
	EXPECT_EQ(OK, submit("web01", nullptr, 2, "down", CHECK_TYPE_ACTIVE, CHECK_OPTION_FRESHNESS_CHECK));
	EXPECT_EQ(DOWN, web->current_state);
	EXPECT_EQ(0, logged("are stale by"));
}

TEST_F(HostResults, AcknowledgementsNumbersAndStateTimes) {
	host *web = find_host("web01");
	set_prior(web, {DOWN, HARD, 1, DOWN});
	web->problem_has_been_acknowledged = TRUE;
	web->acknowledgement_type = ACKNOWLEDGEMENT_NORMAL;
	unsigned long id = 0;
	ASSERT_EQ(OK, add_new_host_comment(ACKNOWLEDGEMENT_COMMENT, "web01", now(), "admin", "on it", FALSE,
					   COMMENTSOURCE_INTERNAL, FALSE, 0, &id));
	ASSERT_EQ(OK, check("web01", 2));  // same hard problem: kept
	EXPECT_TRUE(web->problem_has_been_acknowledged);
	EXPECT_NE(nullptr, find_host_comment(id));

	// Read before the check, because the recovery takes this number as its event id.
	unsigned long event = next_event_id;
	web->current_problem_id = 42;
	// Moves time on so that the stamps compared below can only come from the recovery.
	sl_clock_advance(10 * 1000000L);
	ASSERT_EQ(OK, check("web01", 0));  // recovery: removed, numbered
	EXPECT_FALSE(web->problem_has_been_acknowledged);
	EXPECT_EQ(ACKNOWLEDGEMENT_NONE, web->acknowledgement_type);
	EXPECT_EQ(nullptr, find_host_comment(id));
	EXPECT_EQ(event, web->current_event_id);
	// On recovery the open problem's id moves to last_problem_id and the current one drops to
	// zero.
	EXPECT_EQ(42u, web->last_problem_id);
	EXPECT_EQ(0u, web->current_problem_id);
	EXPECT_EQ(now(), web->last_state_change);
	EXPECT_EQ(now(), web->last_hard_state_change);
	// The time of the state being left is stamped as well, so last_time_down marks the end of the
	// outage.
	EXPECT_EQ(now(), web->last_time_down);

	unsigned long problem = next_problem_id;
	ASSERT_EQ(OK, check("web01", 2));  // a new problem
	EXPECT_EQ(problem, web->current_problem_id);
	EXPECT_EQ(now(), web->last_time_up);
}

// web01 stalks DOWN only. The new output is compared with the stored one: "down 1" twice logs
// nothing, then "down 2" differs and is logged although the state is unchanged.
TEST_F(HostResults, StalkingLogsChangedOutputOnce) {
	host *web = find_host("web01");
	set_prior(web, {DOWN, HARD, 1, DOWN});
	// The host owns this heap string, so the old one is freed before it is replaced.
	free(web->plugin_output);
	web->plugin_output = strdup("down 1");
	ASSERT_EQ(OK, check("web01", 2, "down 1"));
	EXPECT_EQ("", alerts("HOST ALERT: "));
	ASSERT_EQ(OK, check("web01", 2, "down 2"));
	EXPECT_EQ("HOST ALERT: web01;DOWN;HARD;1;down 2\n", alerts("HOST ALERT: "));
	// a soft retry already writes its line: stalking adds no second one
	clear_calls();
	set_prior(web, {DOWN, SOFT, 1, UP});
	ASSERT_EQ(OK, check("web01", 2, "down 3"));
	EXPECT_EQ("HOST ALERT: web01;DOWN;SOFT;2;down 3\n", alerts("HOST ALERT: "));
}

TEST_F(HostResults, Rescheduling) {
	host *web = find_host("web01");
	ASSERT_EQ(OK, check("web01", 0));
	// check_interval 5 gives 300 seconds, and retry_interval 1 gives the 60 seconds below.
	EXPECT_EQ(std::vector<long>{scheduled(now() + 300, 0)}, checks_of(web));
	EXPECT_TRUE(web->should_be_scheduled);
	clear_calls();
	ASSERT_EQ(OK, check("web01", 2));  // soft problem: retried at the retry interval
	EXPECT_EQ(std::vector<long>{scheduled(now() + 60, 0)}, checks_of(web));
	clear_calls();
	// The result is still accepted with checks disabled, but no further check is queued.
	web->checks_enabled = FALSE;
	ASSERT_EQ(OK, check("web01", 2));
	EXPECT_FALSE(web->should_be_scheduled);
	EXPECT_EQ(0, (int)checks_of(web).size());
}

// A hard problem or an active check of an UP host starts again at 1. A soft problem steps up to
// the limit and stays there: 2 becomes 3, and 3 stays 3. A passive result for a soft UP host steps
// from 2 to 3.
TEST_F(HostResults, AdjustCheckAttempt) {
	struct row {
		prior before;
		int is_active, attempt;
	};
	const row rows[] = {
		{{DOWN, HARD, 3, DOWN}, 1, 1}, {{UP, SOFT, 2, DOWN}, 1, 1}, {{UP, SOFT, 2, DOWN}, 0, 3},
		{{DOWN, SOFT, 2, UP}, 1, 3},   {{DOWN, SOFT, 3, UP}, 1, 3},
	};
	host *web = find_host("web01");
	for (const row &r : rows) {
		set_prior(web, r.before);
		EXPECT_EQ(OK, adjust_host_check_attempt(web, r.is_active));
		EXPECT_EQ(r.attempt, web->current_attempt);
	}
	EXPECT_EQ(ERROR, adjust_host_check_attempt(nullptr, 1));
}

TEST_F(HostResults, BrokerRecordAttributes) {
	host *web = find_host("web01");
	// has_been_checked stays TRUE, so it is the zero time that marks the next record as a first
	// check.
	web->last_check = 0;
	ASSERT_EQ(OK, check("web01", 2));
	ASSERT_EQ(OK, check("web01", 0));
	ASSERT_EQ(OK, check("web01", 0));
	// UP to DOWN is both first and an alert, DOWN to UP is an alert, and UP to UP carries no flag.
	EXPECT_EQ((std::vector<int>{NEBATTR_CHECK_FIRST | NEBATTR_CHECK_ALERT, NEBATTR_CHECK_ALERT, 0}),
		  record_attrs(web));
	EXPECT_EQ(UP, processed_results().back().state);
	EXPECT_EQ(ERROR, handle_async_host_check_result(nullptr, nullptr));
	EXPECT_EQ(OK, handle_host_state(web, nullptr));
}

}  // namespace
