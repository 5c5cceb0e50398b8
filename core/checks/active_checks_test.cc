// Active checks on the virtual clock over a site read by the real readers and linked by the
// real pre-flight checks: which check event wins, viability and dependencies, the broker's
// say at the pre-check and initiate records, the command line handed to a worker, the
// rescheduling of checks that could not start, freshness and orphans.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/events.h>
#include <sentrel/neberrors.h>
#include <sentrel/preflight.h>

#include "engine_testing.h"
#include "neb_listener.h"
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <sentrel/checks.h>
#include <sentrel/process.h>
#include <sentrel/workers.h>
#include <sentrel/flapping.h>
#include <sentrel/notifications.h>
#include <sentrel/perfdata.h>
#include <sentrel/sehandlers.h>
#include <sentrel/statusdata.h>
#include "worker_testing.h"

namespace {

using engine_testing::kStart;

// Each test starts with checks linked by a real pre-flight run, one registered worker and a
// listener on the check records. Jobs pile up in the worker rather than being answered here, so a
// test can read what was sent and in which state the host or service was left.
class ActiveChecks : public Engine {
protected:
	// The period "never" has no ranges, so no moment lies inside it; tests assign it to make a
	// period test fail. "echo!one two" passes a single argument, since only "!" separates
	// arguments, and the latency macro makes the value given to the run visible in the command
	// line. Both dependencies set execution criteria alone: HTTP fails when MySQL is critical,
	// web01 when db01 is down.
	std::string extra_objects() override {
		return R"(
define timeperiod {
	timeperiod_name never
	alias never
}
define command {
	command_name echo
	command_line /bin/echo $HOSTNAME$ $SERVICEDESC$ $ARG1$ $SERVICELATENCY$
}
define service {
	use stpl
	host_name web01
	service_description Echo
	check_command echo!one two
	check_interval 5
	retry_interval 1
}
define servicedependency {
	host_name db01
	service_description MySQL
	dependent_host_name web01
	dependent_service_description HTTP
	execution_failure_criteria c
}
define hostdependency {
	host_name db01
	dependent_host_name web01
	execution_failure_criteria d
}
)";
	}
	// The order matters: objects are linked before anything uses them, the query handler is opened
	// before the worker is created, and the worker must be registered before a check can be handed
	// out.
	void SetUp() override {
		Engine::SetUp();
		// A failed ASSERT in the base SetUp returns from that function alone, so without this test
		// the pre-flight check would run on objects that were not set up.
		if (HasFatalFailure())
			return;
		// Output is held back so that it shows only if the pre-flight check fails, as the message
		// of the assertion below.
		testing::internal::CaptureStdout();
		int pf = pre_flight_check();
		std::string said = testing::internal::GetCapturedStdout();
		ASSERT_EQ(OK, pf) << said;
		ASSERT_EQ(0, qh_init((dir / "sentrel.qh").c_str()));
		worker = std::make_unique<test_worker>();
		ASSERT_TRUE(worker->registered());
		answer_precheck = answer_initiate = 0;
		// The lambda reads the two answers through this at each record, so a test can change them
		// between runs without registering again. They are zeroed first because 0 lets the check
		// go on.
		broker = std::make_unique<neb_listener>(
			std::initializer_list<int>{NEBCALLBACK_SERVICE_CHECK_DATA, NEBCALLBACK_HOST_CHECK_DATA},
			BROKER_SERVICE_CHECKS | BROKER_HOST_CHECKS, [this](int, void *record) {
				// Service and host records are read through one struct, which relies on the type
				// field lying at the same place in them.
				int type = ((nebstruct_process_data *)record)->type;
				if (type == NEBTYPE_SERVICECHECK_ASYNC_PRECHECK ||
				    type == NEBTYPE_HOSTCHECK_ASYNC_PRECHECK)
					return answer_precheck;
				if (type == NEBTYPE_SERVICECHECK_INITIATE || type == NEBTYPE_HOSTCHECK_INITIATE)
					return answer_initiate;
				return 0;
			});
	}
	// Takes things down in the reverse of SetUp: worker, query handler, listener, then the base
	// fixture.
	void TearDown() override {
		// Jobs still held by the worker are dropped, which frees their results.
		worker.reset();
		qh_deinit((dir / "sentrel.qh").c_str());
		broker.reset();
		Engine::TearDown();
	}
	// Counts the records of one type heard since SetUp; each comparison adds 1 or 0.
	int heard(int type) const {
		int n = 0;
		for (const neb_listener::heard &h : broker->records)
			n += h.type == type;
		return n;
	}
	service *http() { return svc("web01", "HTTP"); }
	service *echo() { return svc("web01", "Echo"); }

	// Return values for the pre-check and initiate records, shared by services and hosts. Other
	// record types get 0 whatever these hold.
	int answer_precheck, answer_initiate;
	std::unique_ptr<neb_listener> broker;
	std::unique_ptr<test_worker> worker;
};

// Which of the queued and a new check event stays.
TEST_F(ActiveChecks, ReplacementRules) {
	// Times are seconds after kStart. The field kept is the time that must survive, and
	// new_options says whether the event ends up with the options of the second request.
	struct Case {
		bool old_forced;
		time_t old_at;
		bool new_forced;
		time_t new_at;
		time_t kept;
		bool new_options;
	} cases[] = {
		{false, 100, false, 200, 100, false},  // later, not forced: ignored
		{false, 100, false, 100, 100, false},  // equal: ignored
		{false, 100, false, 50, 50, true},     // earlier wins
		{false, 100, true, 200, 200, true},    // forced wins over unforced
		{true, 100, false, 50, 100, false},    // forced stays against unforced
		{true, 100, true, 200, 100, false},    // ... and against a later forced one
		{true, 100, true, 50, 50, true},       // a forced, earlier one wins
	};
	for (const Case &c : cases) {
		service *s = http();
		ASSERT_EQ(OK, schedule_service_check(s, kStart + c.old_at,
						     c.old_forced ? CHECK_OPTION_FORCE_EXECUTION : 0));
		timed_event *first = s->next_check_event;
		// The freshness bit makes the second request's options differ from the first's in every
		// row, even when both are forced or both are not, so comparing event_options shows which
		// request won.
		int new_opts = (c.new_forced ? CHECK_OPTION_FORCE_EXECUTION : 0) | CHECK_OPTION_FRESHNESS_CHECK;
		ASSERT_EQ(OK, schedule_service_check(s, kStart + c.new_at, new_opts));
		SCOPED_TRACE(testing::Message() << c.old_forced << c.old_at << c.new_forced << c.new_at);
		EXPECT_EQ(kStart + c.kept, s->next_check);
		ASSERT_EQ(first, s->next_check_event);  // the record is reused
		EXPECT_EQ(kStart + c.kept, first->run_time);
		EXPECT_EQ(c.new_options, first->event_options == new_opts);
		// Still one event of this kind: the second request changed the queued one or was dropped,
		// but never added another.
		EXPECT_EQ(1u, event_count[EVENT_SERVICE_CHECK]);
		// The event leaves the queue before it is freed, and the service's pointer is cleared, so
		// the next row starts with nothing queued.
		remove_event(zurize_squeue, first);
		free(first);
		s->next_check_event = nullptr;
	}
}

TEST_F(ActiveChecks, DependencyCheckWithinTheCacheHorizonSchedulesNothing) {
	service *s = http();
	s->last_check = kStart;
	schedule_service_check(s, kStart + 10, CHECK_OPTION_DEPENDENCY_CHECK);
	EXPECT_EQ(nullptr, s->next_check_event);
	// The skip is for a plain dependency check. With another option bit set, the same time inside
	// the horizon is scheduled.
	schedule_service_check(s, kStart + 10, CHECK_OPTION_DEPENDENCY_CHECK | CHECK_OPTION_FRESHNESS_CHECK);
	EXPECT_NE(nullptr, s->next_check_event);

	host *h = find_host("web01");
	h->last_check = kStart;
	schedule_host_check(h, kStart + 10, CHECK_OPTION_DEPENDENCY_CHECK);
	EXPECT_EQ(nullptr, h->next_check_event);
	schedule_host_check(h, kStart + 20, CHECK_OPTION_DEPENDENCY_CHECK);  // past the 15 s horizon
	EXPECT_NE(nullptr, h->next_check_event);

	// Disabled checks are scheduled only when forced.
	host *db = find_host("db01");
	db->checks_enabled = FALSE;
	schedule_host_check(db, kStart + 10, 0);
	EXPECT_EQ(nullptr, db->next_check_event);
	schedule_host_check(db, kStart + 10, CHECK_OPTION_FORCE_EXECUTION);
	EXPECT_NE(nullptr, db->next_check_event);
}

TEST_F(ActiveChecks, ViabilityMakesEveryTestAndTheDependencyTestLast) {
	service *s = http();
	service *master = svc("db01", "MySQL");
	time_t preferred = 0;
	int valid = TRUE;
	EXPECT_EQ(OK, check_service_check_viability(s, 0, &valid, &preferred));
	EXPECT_EQ(kStart, preferred);

	// Three obstacles at once: checks disabled, a period that is never valid and a failed
	// dependency. The flag going FALSE shows that the period test ran although the disabled checks
	// had already settled the answer.
	s->checks_enabled = FALSE;
	s->check_period_ptr = find_timeperiod("never");
	master->current_state = STATE_CRITICAL;
	master->state_type = HARD_STATE;
	EXPECT_EQ(ERROR, check_service_check_viability(s, 0, &valid, &preferred));
	EXPECT_EQ(FALSE, valid);
	EXPECT_EQ(kStart + 300, preferred);  // one check interval, from the dependency test
	// Forcing passes all three obstacles and sets the preferred time back to now, replacing the
	// 300 s push left by the call before.
	EXPECT_EQ(OK, check_service_check_viability(s, CHECK_OPTION_FORCE_EXECUTION, &valid, &preferred));
	EXPECT_EQ(kStart, preferred);

	// A soft problem uses the retry interval.
	s->current_state = STATE_WARNING;
	s->state_type = SOFT_STATE;
	EXPECT_EQ(ERROR, check_service_check_viability(s, 0, &valid, &preferred));
	EXPECT_EQ(kStart + 60, preferred);
}

TEST_F(ActiveChecks, DependenciesFollowTheMastersHardStateUnlessSoftOnesCount) {
	service *s = http();
	service *master = svc("db01", "MySQL");
	struct Case {
		// The state fields describe the master MySQL, whose criteria name critical alone. In the
		// second row a hard warning passes although the last hard state was critical. In the
		// fourth a soft OK still fails, because a soft state is judged by the last hard one, here
		// critical. The last row turns soft dependencies on, so the current critical counts.
		int state, state_type, last_hard_state, soft_deps, inherits, want;
	} cases[] = {
		{STATE_CRITICAL, HARD_STATE, STATE_OK, FALSE, 0, DEPENDENCIES_FAILED},
		{STATE_WARNING, HARD_STATE, STATE_CRITICAL, FALSE, 0, DEPENDENCIES_OK},
		{STATE_CRITICAL, SOFT_STATE, STATE_OK, FALSE, 0, DEPENDENCIES_OK},
		{STATE_OK, SOFT_STATE, STATE_CRITICAL, FALSE, 0, DEPENDENCIES_FAILED},
		{STATE_CRITICAL, SOFT_STATE, STATE_OK, TRUE, 0, DEPENDENCIES_FAILED},
	};
	for (const Case &c : cases) {
		master->current_state = c.state;
		master->state_type = c.state_type;
		master->last_hard_state = c.last_hard_state;
		soft_state_dependencies = c.soft_deps;
		EXPECT_EQ(c.want, check_service_dependencies(s, EXECUTION_DEPENDENCY))
			<< c.state << "/" << c.state_type;
		// No notification criteria are defined for this pair, so this kind of dependency holds in
		// each row whatever the master's state.
		EXPECT_EQ(DEPENDENCIES_OK, check_service_dependencies(s, NOTIFICATION_DEPENDENCY));
	}
	// This setting is global, so it is put back before the steps below, which use hard states.
	soft_state_dependencies = FALSE;

	// Outside its period a dependency holds.
	master->current_state = STATE_CRITICAL;
	master->state_type = HARD_STATE;
	// The service's list of execution dependencies keeps its entries behind an untyped pointer;
	// the first one is the MySQL dependency from extra_objects.
	servicedependency *dep = (servicedependency *)s->exec_deps->object_ptr;
	dep->dependency_period_ptr = find_timeperiod("never");
	EXPECT_EQ(DEPENDENCIES_OK, check_service_dependencies(s, EXECUTION_DEPENDENCY));
	dep->dependency_period_ptr = nullptr;

	host *web = find_host("web01"), *db = find_host("db01");
	db->current_state = STATE_DOWN;
	db->state_type = HARD_STATE;
	EXPECT_EQ(DEPENDENCIES_FAILED, check_host_dependencies(web, EXECUTION_DEPENDENCY));
	time_t preferred = 0;
	// A caller with no interest in the period result may pass null for it.
	EXPECT_EQ(ERROR, check_host_check_viability(web, 0, nullptr, &preferred));
	EXPECT_EQ(kStart + 300, preferred);
}

TEST_F(ActiveChecks, AHostWindowOfZeroPushesBy300Seconds) {
	host *web = find_host("web01");
	web->checks_enabled = FALSE;
	// With an interval of 0 the push would be nothing and the preferred time would stay at now, so
	// a fixed 300 s takes its place.
	web->check_interval = 0;
	time_t preferred = 0;
	EXPECT_EQ(ERROR, check_host_check_viability(web, 0, nullptr, &preferred));
	EXPECT_EQ(kStart + 300, preferred);
}

TEST_F(ActiveChecks, AStartedCheckCarriesItsExpandedCommandToAWorker) {
	service *s = echo();
	service_check_timeout = 42;
	// The last argument is the latency. It reaches the command line as 2.500 and the check result
	// as 2.5, while the service's own field is back at 0 afterwards.
	ASSERT_EQ(OK, run_async_service_check(s, CHECK_OPTION_FRESHNESS_CHECK, TRUE, TRUE, nullptr, nullptr, 2.5));
	ASSERT_EQ(1u, worker->jobs().size());
	const test_job job = worker->jobs()[0];
	EXPECT_EQ("/bin/echo web01 Echo one two 2.500", job.command);
	EXPECT_EQ(42, job.timeout);
	EXPECT_EQ((wproc_callback)handle_worker_check, job.callback);
	// The result record travels with the job and is freed with it, so the test reads it but must
	// not free it.
	check_result *cr = (check_result *)job.data;
	EXPECT_STREQ("web01", cr->host_name);
	EXPECT_STREQ("Echo", cr->service_description);
	EXPECT_EQ(SERVICE_CHECK, cr->object_check_type);
	EXPECT_EQ(CHECK_OPTION_FRESHNESS_CHECK, cr->check_options);
	EXPECT_EQ(2.5, cr->latency);
	EXPECT_EQ(kStart, cr->start_time.tv_sec);
	EXPECT_EQ(TRUE, cr->scheduled_check);
	EXPECT_EQ(TRUE, s->is_executing);
	EXPECT_EQ(1, currently_running_service_checks);
	EXPECT_EQ(0.0, s->latency);  // restored after the macros took it
	EXPECT_EQ(1, heard(NEBTYPE_SERVICECHECK_ASYNC_PRECHECK));
	EXPECT_EQ(1, heard(NEBTYPE_SERVICECHECK_INITIATE));
	EXPECT_EQ(1, check_statistics[ACTIVE_SCHEDULED_SERVICE_CHECK_STATS].bucket[check_statistics[0].current_bucket]);

	host *web = find_host("web01");
	ASSERT_EQ(OK, run_async_host_check(web, 0, FALSE, TRUE, nullptr, nullptr, 0.0));
	ASSERT_EQ(2u, worker->jobs().size());
	EXPECT_EQ("/bin/true", worker->jobs()[1].command);
	EXPECT_EQ(TRUE, web->is_executing);
	EXPECT_EQ(1, currently_running_host_checks);
	// A host already being checked is not checked again unless forced.
	EXPECT_EQ(ERROR, run_async_host_check(web, 0, FALSE, TRUE, nullptr, nullptr, 0.0));
	EXPECT_EQ(OK, run_async_host_check(web, CHECK_OPTION_FORCE_EXECUTION, FALSE, TRUE, nullptr, nullptr, 0.0));
	// The echo check, the first host check and the forced one; the refused run sent nothing.
	EXPECT_EQ(3u, worker->jobs().size());
}

TEST_F(ActiveChecks, ModulesMayCancelOrTakeOverAtEitherRecord) {
	service *s = echo();
	struct Case {
		int precheck, initiate, want;
		// Seconds added to now. The 300 is the Echo service's interval of 5 minutes.
		time_t preferred_push;
	} cases[] = {
		{NEBERROR_CALLBACKCANCEL, 0, ERROR, 300},  // cancelled: one check interval later
		{NEBERROR_CALLBACKOVERRIDE, 0, OK, 0},     // the module runs it
		{0, NEBERROR_CALLBACKOVERRIDE, OK, 0},     // taken over at the start
	};
	for (const Case &c : cases) {
		answer_precheck = c.precheck;
		answer_initiate = c.initiate;
		time_t preferred = 0;
		EXPECT_EQ(c.want, run_async_service_check(s, 0, TRUE, TRUE, nullptr, &preferred, 0.0));
		// The variable starts at 0, so expecting kStart in the override rows proves that the
		// preferred time was written there too.
		EXPECT_EQ(kStart + c.preferred_push, preferred);
		EXPECT_TRUE(worker->jobs().empty());
		// Whichever way a module stops the run, neither the executing flag nor the running counter
		// may stay raised, or the service would look busy with no result to come.
		EXPECT_EQ(FALSE, s->is_executing);
		EXPECT_EQ(0, currently_running_service_checks);
	}
	host *web = find_host("web01");
	answer_precheck = NEBERROR_CALLBACKCANCEL;
	time_t preferred = 0;
	EXPECT_EQ(ERROR, run_async_host_check(web, 0, TRUE, TRUE, nullptr, &preferred, 0.0));
	EXPECT_EQ(kStart + 300, preferred);
	answer_precheck = 0;
	answer_initiate = NEBERROR_CALLBACKOVERRIDE;
	EXPECT_EQ(OK, run_async_host_check(web, 0, TRUE, TRUE, nullptr, &preferred, 0.0));
	EXPECT_TRUE(worker->jobs().empty());
	EXPECT_EQ(FALSE, web->is_executing);
}

// A check no worker took is put off and comes back one window later, not lost.
TEST_F(ActiveChecks, ACheckNoWorkerTookIsRescheduled) {
	service *s = echo();
	s->should_be_scheduled = TRUE;
	// The worker stays stopped for the host part below as well.
	worker->stop();  // no worker to take it
	EXPECT_EQ(ERROR, run_scheduled_service_check(s, 0, 0.0));
	EXPECT_EQ(1, logged("Unable to run check for service 'Echo' on host 'web01'", NSLOG_RUNTIME_ERROR));
	EXPECT_EQ(FALSE, s->is_executing);
	EXPECT_EQ(0, currently_running_service_checks);
	ASSERT_NE(nullptr, s->next_check_event);
	// One check interval of 5 minutes from now.
	EXPECT_EQ(kStart + 300, s->next_check);

	host *web = find_host("web01");
	web->should_be_scheduled = TRUE;
	EXPECT_EQ(ERROR, run_scheduled_host_check(web, 0, 0.0));
	EXPECT_EQ(1, logged("Unable to send check for host 'web01' to worker (ret=-2)", NSLOG_RUNTIME_ERROR));
	EXPECT_EQ(FALSE, web->is_executing);
	ASSERT_NE(nullptr, web->next_check_event);
	EXPECT_EQ(kStart + 60, web->next_check);  // the host's retry interval
}

TEST_F(ActiveChecks, AFailedScheduledCheckComesBackOneWindowAfterARecentCheckElseFromNow) {
	service *s = http();
	s->should_be_scheduled = TRUE;
	// An empty period makes the run fail before any command is started.
	s->check_period_ptr = find_timeperiod("never");
	struct Case {
		// The window is 300 s. A last check 100 s ago gives kStart - 100 + 300 = kStart + 200,
		// still ahead. One 3600 s ago would give kStart - 3300, which is past, so the window is
		// counted from now.
		time_t last_check, want;
	} cases[] = {
		{kStart - 100, kStart + 200},   // recent: one window after it
		{kStart - 3600, kStart + 300},  // long ago: one window from now
	};
	for (const Case &c : cases) {
		s->last_check = c.last_check;
		EXPECT_EQ(ERROR, run_scheduled_service_check(s, 0, 0.0));
		EXPECT_EQ(c.want, s->next_check);
		ASSERT_NE(nullptr, s->next_check_event);
		EXPECT_EQ(c.want, s->next_check_event->run_time);
		// The event is taken out and freed so that the next row queues a new one.
		remove_event(zurize_squeue, s->next_check_event);
		free(s->next_check_event);
		s->next_check_event = nullptr;
	}
}

TEST_F(ActiveChecks, FreshnessThresholdsAndThePassiveRestartRule) {
	service *s = http();
	event_start = kStart;
	additional_freshness_latency = 15;
	// A result is fresh up to and including its base time plus the threshold, and stale one second
	// later; the rows differ in which base applies. A threshold of 0 asks for the automatic one.
	// In the last row kStart - 5000 + 315 would be long past, but counted from the start the limit
	// is kStart + 315, so kStart + 300 is fresh.
	struct Case {
		int has_been_checked, checks_enabled, check_type;
		time_t last_check, last_stop;
		int threshold;
		time_t now;
		int fresh;
	} cases[] = {
		// never checked: from the engine start, automatic threshold 300 + 15
		{FALSE, TRUE, CHECK_TYPE_ACTIVE, 0, 0, 0, kStart + 315, TRUE},
		{FALSE, TRUE, CHECK_TYPE_ACTIVE, 0, 0, 0, kStart + 316, FALSE},
		// checked: from the last check
		{TRUE, TRUE, CHECK_TYPE_ACTIVE, kStart + 100, 0, 60, kStart + 160, TRUE},
		{TRUE, TRUE, CHECK_TYPE_ACTIVE, kStart + 100, 0, 60, kStart + 161, FALSE},
		// a passive result from before a long stop: the engine start counts
		{TRUE, FALSE, CHECK_TYPE_PASSIVE, kStart - 1000, kStart - 100, 100, kStart + 100, TRUE},
		// ... a short stop does not help
		{TRUE, FALSE, CHECK_TYPE_PASSIVE, kStart - 1000, kStart - 50, 100, kStart + 100, FALSE},
		// active and checked before the start with an automatic threshold: from the start
		{TRUE, TRUE, CHECK_TYPE_ACTIVE, kStart - 5000, 0, 0, kStart + 300, TRUE},
	};
	for (const Case &c : cases) {
		s->has_been_checked = c.has_been_checked;
		s->checks_enabled = c.checks_enabled;
		s->check_type = c.check_type;
		s->last_check = c.last_check;
		last_program_stop = c.last_stop;
		s->freshness_threshold = c.threshold;
		EXPECT_EQ(c.fresh, is_service_result_fresh(s, c.now, TRUE)) << c.last_check << " " << c.now;
	}
	// Just the second row matches this text: 316 s against 315 s is one second over, and 315 s
	// prints as 5m 15s. The other stale rows have other thresholds.
	EXPECT_EQ(1, logged("Warning: The results of service 'HTTP' on host 'web01' are stale by 0d 0h 0m 1s "
			    "(threshold=0d 0h 5m 15s).  I'm forcing an immediate check of the service.",
			    NSLOG_RUNTIME_WARNING));
	last_program_stop = 0;
}

TEST_F(ActiveChecks, FreshnessForcesACheckOnceAndOnlyWhereItApplies) {
	check_service_freshness = TRUE;
	service *s = http();
	service *e = echo();
	s->check_freshness = e->check_freshness = TRUE;
	e->is_executing = TRUE;  // results on their way: no second check
	// Far enough ahead for both services to be stale, so what keeps Echo from being scheduled is
	// its executing flag.
	sl_clock_set(kStart + 1000, 0);
	check_service_result_freshness();
	ASSERT_NE(nullptr, s->next_check_event);
	EXPECT_EQ(CHECK_OPTION_FORCE_EXECUTION | CHECK_OPTION_FRESHNESS_CHECK, s->next_check_event->event_options);
	EXPECT_EQ(kStart + 1000, s->next_check);
	EXPECT_EQ(TRUE, s->is_being_freshened);
	EXPECT_EQ(nullptr, e->next_check_event);
	// The second pass finds the service already being freshened, so the log still holds one
	// warning.
	check_service_result_freshness();
	EXPECT_EQ(1, logged("are stale by"));

	check_service_freshness = FALSE;
	// The mark is cleared so that the global switch alone can hold the check back.
	s->is_being_freshened = FALSE;
	check_service_result_freshness();
	EXPECT_EQ(1, logged("are stale by"));
}

TEST_F(ActiveChecks, OrphansAreCheckedAgainAndTheCountersNeverGoBelowZero) {
	service *s = http();
	host *web = find_host("web01");
	s->is_executing = web->is_executing = TRUE;
	s->next_check = web->next_check = kStart;
	service_check_timeout = host_check_timeout = 60;
	check_reaper_interval = 10;
	// The service counter starts at 0 although a service is marked as executing, so lowering it
	// for the orphan would give -1 if it had no floor. The host counter takes the ordinary way
	// from 1 to 0.
	currently_running_service_checks = 0;
	currently_running_host_checks = 1;
	// The limit is 60 + 10 + 600 = 670 s after next_check and must be exceeded, so at 670 nothing
	// happens and at 671 both are orphans.
	sl_clock_set(kStart + 670, 0);  // not yet past next_check + 60 + 10 + 600
	check_for_orphaned_services();
	check_for_orphaned_hosts();
	EXPECT_EQ(TRUE, s->is_executing);
	sl_clock_set(kStart + 671, 0);
	check_for_orphaned_services();
	check_for_orphaned_hosts();
	EXPECT_EQ(1, logged("Warning: The check of service 'HTTP' on host 'web01' looks like it was orphaned "
			    "(results never came back; last_check=0; next_check=" +
				    std::to_string(kStart) + ")",
			    NSLOG_RUNTIME_WARNING));
	EXPECT_EQ(1, logged("Warning: The check of host 'web01' looks like it was orphaned", NSLOG_RUNTIME_WARNING));
	EXPECT_EQ(0, currently_running_service_checks);
	EXPECT_EQ(0, currently_running_host_checks);
	EXPECT_EQ(FALSE, s->is_executing);
	EXPECT_EQ(FALSE, web->is_executing);  // or no later check of the host would run
	ASSERT_NE(nullptr, s->next_check_event);
	// The new check carries the orphan option alone; it is not forced.
	EXPECT_EQ(CHECK_OPTION_ORPHAN_CHECK, s->next_check_event->event_options);
	ASSERT_NE(nullptr, web->next_check_event);
	EXPECT_EQ(CHECK_OPTION_ORPHAN_CHECK, web->next_check_event->event_options);
}

}  // namespace
