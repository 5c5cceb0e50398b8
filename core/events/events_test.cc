// The timed-event queue and the main loop, on the virtual clock over a site read by the real
// readers: order and removal, re-queuing, the check gates, clock jumps, start-up spreading and
// the statistics answer.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sentrel/events.h>

#include "engine_testing.h"
#include "neb_listener.h"
#include "worker_testing.h"

namespace {

using engine_testing::kStart;

// Filled in pairs by note_run(), so entry i of both vectors describes the same run. They sit at
// file scope because the event callback is a plain function pointer with one void argument.
// SetUp() empties them for each test.
std::vector<std::string> ran;
std::vector<time_t> ran_at;

// The argument must point to a string that is still alive when the event runs; the label is copied
// only here, not when the event is scheduled.
void note_run(void *arg) {
	ran.push_back((const char *)arg);
	ran_at.push_back(sl_time());
}

// Queues an event that reports its own run through note_run(). It is scheduled as compensated, so
// its run time moves along with a clock jump. The label goes in as a bare pointer, which is why
// the tests pass string literals.
timed_event *user_event(const char *label, time_t when, unsigned int priority = 0, int recurring = FALSE,
			unsigned long interval = 0) {
	return schedule_new_event(EVENT_USER_FUNCTION, (int)priority, when, recurring, interval, nullptr, TRUE,
				  (void *)note_run, (void *)label, 0);
}

// Engine fixture with a broker listener attached, so a test can check what the event code
// announced as well as what it did. Tests often clear broker->records first, to count only what
// follows.
class Events : public Engine {
protected:
	void SetUp() override {
		Engine::SetUp();
		ran.clear();
		ran_at.clear();
		broker = std::make_unique<neb_listener>(
			std::initializer_list<int>{NEBCALLBACK_TIMED_EVENT_DATA, NEBCALLBACK_SERVICE_CHECK_DATA,
						   NEBCALLBACK_HOST_CHECK_DATA, NEBCALLBACK_HOST_STATUS_DATA,
						   NEBCALLBACK_SERVICE_STATUS_DATA, NEBCALLBACK_AGGREGATED_STATUS_DATA,
						   NEBCALLBACK_RETENTION_DATA},
			BROKER_TIMED_EVENTS | BROKER_SERVICE_CHECKS | BROKER_HOST_CHECKS | BROKER_STATUS_DATA |
				BROKER_RETENTION_DATA);
		// The three path globals are released and replaced with heap copies, so that files written
		// by the status and retention handlers land in this test's own directory.
		free(status_file);
		status_file = strdup((dir / "status.dat").c_str());
		free(retention_file);
		retention_file = strdup((dir / "retention.dat").c_str());
		free(temp_file);
		temp_file = strdup((dir / "sentrel.tmp").c_str());
		retain_state_information = TRUE;
	}
	void TearDown() override {
		// The listener goes before the engine is torn down, the reverse of the order in SetUp().
		broker.reset();
		Engine::TearDown();
	}
	// Timed-event records the brokers heard, by record type.
	std::vector<int> announced() const {
		std::vector<int> types;
		for (const neb_listener::heard &h : broker->records)
			if (h.kind == NEBCALLBACK_TIMED_EVENT_DATA)
				types.push_back(h.type);
		return types;
	}
	// How many records of one type the brokers heard.
	int heard(int type) const {
		// Compares the record type alone and ignores the callback kind, so it covers everything
		// the listener subscribed to.
		int n = 0;
		for (const neb_listener::heard &h : broker->records)
			n += h.type == type;
		return n;
	}
	// Checks the loop started: their pre-check records (service 704, host 804).
	int started(int type) const { return heard(type); }
	std::unique_ptr<neb_listener> broker;
};

TEST_F(Events, OrderBySecondThenPriorityThenArrival) {
	// Added out of order on purpose: the latest event comes first, and the two priorities
	// alternate within one second. The expected list can therefore only come from sorting by time,
	// then priority, then order of arrival.
	user_event("late", kStart + 2);
	user_event("normal-a", kStart + 1);
	user_event("high-a", kStart + 1, 1);
	user_event("normal-b", kStart + 1);
	user_event("high-b", kStart + 1, 1);
	run_until(kStart + 5);
	EXPECT_EQ((std::vector<std::string>{"high-a", "high-b", "normal-a", "normal-b", "late"}), ran);
	EXPECT_EQ((std::vector<time_t>{kStart + 1, kStart + 1, kStart + 1, kStart + 1, kStart + 2}), ran_at);
}

TEST_F(Events, RemovalByHandleCountsAndClearsTheCurrentEvent) {
	timed_event *a = user_event("a", kStart + 1);
	timed_event *b = user_event("b", kStart + 2);
	EXPECT_EQ(2u, event_count[EVENT_USER_FUNCTION]);
	// Pretend a is the event being run, to show that removal also drops this pointer and does not
	// leave it on an event the caller may free.
	current_event = a;
	// Forget the two additions, so that announced() holds removals only.
	broker->records.clear();
	remove_event(zurize_squeue, a);
	EXPECT_EQ(nullptr, a->sq_event);
	EXPECT_EQ(nullptr, current_event);
	EXPECT_EQ(1u, event_count[EVENT_USER_FUNCTION]);
	EXPECT_EQ(1u, squeue_size(zurize_squeue));

	// Removing again changes nothing but is still announced; removing nothing announces
	// nothing, since the broker makes no record of a null event.
	remove_event(zurize_squeue, a);
	remove_event(zurize_squeue, nullptr);
	EXPECT_EQ(1u, event_count[EVENT_USER_FUNCTION]);
	// The two records are the real removal of a and the repeated one; the null call between them
	// and this check added none.
	EXPECT_EQ(std::vector<int>(2, NEBTYPE_TIMEDEVENT_REMOVE), announced());

	// No queue: logged, nothing removed.
	remove_event(nullptr, b);
	EXPECT_EQ(1, logged("Error: remove_event() called for USER_FUNCTION event with NULL sq parameter",
			    NSLOG_RUNTIME_ERROR));
	EXPECT_NE(nullptr, b->sq_event);
	// Removal only unlinks the event, and the memory stays with the caller. So a can still be read
	// and passed again above, and is freed here after its last use.
	free(a);

	run_until(kStart + 5);
	EXPECT_EQ(std::vector<std::string>{"b"}, ran);
}

TEST_F(Events, AddingAQueuedEventLogsAndMovesIt) {
	timed_event *a = user_event("a", kStart + 1);
	// The event is still queued for kStart + 1 when its time is changed. Adding it again must drop
	// the old entry, or it would be queued twice; the size of 1 and the single run at kStart + 3
	// show that it moved.
	a->run_time = kStart + 3;
	add_event(zurize_squeue, a);
	EXPECT_EQ(1,
		  logged("Error: Adding USER_FUNCTION event that seems to already be scheduled", NSLOG_RUNTIME_ERROR));
	EXPECT_EQ(1u, event_count[EVENT_USER_FUNCTION]);
	EXPECT_EQ(1u, squeue_size(zurize_squeue));
	run_until(kStart + 5);
	EXPECT_EQ(std::vector<time_t>{kStart + 3}, ran_at);
}

TEST_F(Events, OtherQueuesAreAnnouncedAndNotCounted) {
	squeue_t *other = squeue_create(16);
	// Zeroed memory leaves sq_event null, so the event does not look already scheduled when it is
	// added.
	timed_event *e = (timed_event *)calloc(1, sizeof(timed_event));
	e->event_type = EVENT_USER_FUNCTION;
	e->run_time = kStart;
	broker->records.clear();
	add_event(other, e);
	// event_count follows the main queue only, so adding to another queue must leave it alone even
	// though the brokers are told.
	EXPECT_EQ(0u, event_count[EVENT_USER_FUNCTION]);
	EXPECT_EQ(std::vector<int>{NEBTYPE_TIMEDEVENT_ADD}, announced());
	remove_event(other, e);
	EXPECT_EQ(0u, squeue_size(other));
	squeue_destroy(other, 0);
	free(e);
}

time_t two_minutes_on() { return sl_time() + 120; }

TEST_F(Events, RecurringEventsComeBackAtTheirIntervalWithoutCatchUpBursts) {
	// Every 60 s for an hour: 60 runs, one a minute.
	user_event("minute", kStart + 60, 1, TRUE, 60);
	// Stops between the 60th run, at kStart + 3600, and the 61st, due at kStart + 3660.
	run_until(kStart + 3630);
	ASSERT_EQ(60u, ran.size());
	for (size_t i = 0; i < ran_at.size(); i++)
		EXPECT_EQ(kStart + 60 * (time_t)(i + 1), ran_at[i]);

	// An interval wholly in the past: once, at the present second.
	ran_at.clear();
	// One interval after its run time is kStart - 7140, still far behind the clock. Stepping
	// through the missed minutes would cause a burst of runs, so rescheduling goes straight to the
	// present second.
	timed_event *e = user_event("stale", kStart - 7200, 1, TRUE, 60);
	// Each case takes the event out first, because rescheduling adds it, and adding a queued event
	// is logged as an error.
	remove_event(zurize_squeue, e);
	reschedule_event(zurize_squeue, e);
	EXPECT_EQ(sl_time(), e->run_time);

	// A timing function decides on its own.
	remove_event(zurize_squeue, e);
	// The event still has its 60 second interval, so a result 120 seconds ahead shows that the
	// timing function wins over it.
	e->timing_func = two_minutes_on;
	reschedule_event(zurize_squeue, e);
	EXPECT_EQ(sl_time() + 120, e->run_time);

	// Not recurring: re-added where the caller put it.
	remove_event(zurize_squeue, e);
	e->recurring = FALSE;
	e->run_time = kStart + 99999;
	reschedule_event(zurize_squeue, e);
	EXPECT_EQ(kStart + 99999, e->run_time);
}

TEST_F(Events, LinesLoggedOnOtherThreadsAreAnnouncedByTheLoop) {
	log_set_core_thread();
	// Joining makes sure the thread has finished logging, so the count of 0 below means the line
	// is being held for the loop, not that it has yet to be written.
	std::thread([] { sl_log(NSLOG_INFO_MESSAGE, "from a module thread\n"); }).join();
	EXPECT_EQ(0, logged("from a module thread"));
	// A stop that logs nothing itself, so only the loop can have announced the line.
	schedule_new_event(
		EVENT_USER_FUNCTION, FALSE, kStart + 2, FALSE, 0, nullptr, FALSE,
		(void *)+[](void *) { sigshutdown = TRUE; }, nullptr, 0);
	event_execution_loop();
	// The stop flag is global and would end any loop started later, so it is put back by hand.
	sigshutdown = FALSE;
	EXPECT_EQ(1, logged("from a module thread", NSLOG_INFO_MESSAGE));
}

TEST_F(Events, AnEmptyQueueEndsTheLoopAtOnce) {
	EXPECT_EQ(OK, event_execution_loop());
	// The virtual clock has not moved, so the loop returned without sleeping first.
	EXPECT_EQ(kStart, sl_time());
}

TEST_F(Events, ShutdownAndRestartEventsStopTheLoop) {
	user_event("after", kStart + 20);
	// Due ten seconds before "after", so that event is still queued when the loop stops. Once the
	// flag is cleared, the second run picks it up from the same queue.
	schedule_new_event(EVENT_PROGRAM_RESTART, TRUE, kStart + 10, FALSE, 0, nullptr, FALSE, nullptr, nullptr, 0);
	event_execution_loop();
	EXPECT_EQ(TRUE, sigrestart);
	EXPECT_TRUE(ran.empty());
	EXPECT_EQ(1, logged("PROGRAM_RESTART event encountered, restarting...", NSLOG_PROCESS_INFO));
	sigrestart = FALSE;
	run_until(kStart + 30);
	EXPECT_EQ(1, logged("PROGRAM_SHUTDOWN event encountered, shutting down...", NSLOG_PROCESS_INFO));
	EXPECT_EQ(std::vector<std::string>{"after"}, ran);
}

// What each recurring event type calls.
TEST_F(Events, EachTypeRunsItsHandler) {
	struct Case {
		int type;
		int record; /* the record its handler announces */
	} cases[] = {
		{EVENT_RETENTION_SAVE, NEBTYPE_RETENTIONDATA_STARTSAVE},
		{EVENT_STATUS_SAVE, NEBTYPE_AGGREGATEDSTATUS_STARTDUMP},
	};
	for (const Case &c : cases) {
		// Cleared for each case, so the single execute record can only belong to this event.
		broker->records.clear();
		// The events in this test live on the stack and go straight to the handler without being
		// queued.
		timed_event e = {};
		e.event_type = c.type;
		handle_timed_event(&e);
		EXPECT_EQ(1, heard(c.record)) << event_type_name(c.type);
		EXPECT_EQ(std::vector<int>{NEBTYPE_TIMEDEVENT_EXECUTE}, announced()) << event_type_name(c.type);
	}

	// The freshness scans: a service and a host never checked are stale once the engine has
	// run past their thresholds.
	check_service_freshness = check_host_freshness = TRUE;
	service *http = svc("web01", "HTTP");
	host *web = find_host("web01");
	http->check_freshness = web->check_freshness = TRUE;
	sl_clock_set(kStart + 3600, 0);
	timed_event sfresh = {};
	sfresh.event_type = EVENT_SFRESHNESS_CHECK;
	handle_timed_event(&sfresh);
	EXPECT_EQ(1, logged("Warning: The results of service 'HTTP' on host 'web01' are stale by ",
			    NSLOG_RUNTIME_WARNING));
	// The host is just as stale and its switch is on too, so this shows that the service scan
	// leaves hosts to their own event.
	EXPECT_EQ(0, logged("Warning: The results of host"));
	timed_event hfresh = {};
	hfresh.event_type = EVENT_HFRESHNESS_CHECK;
	handle_timed_event(&hfresh);
	EXPECT_EQ(1, logged("Warning: The results of host 'web01' are stale by ", NSLOG_RUNTIME_WARNING));
	http->check_freshness = web->check_freshness = FALSE;

	// Orphan scans follow their switches.
	check_orphaned_hosts = FALSE;
	check_orphaned_services = TRUE;
	// Both objects look equally stuck, an hour past their next check by the clock set above. Only
	// the service switch is on, so only the service may be reported.
	http->is_executing = web->is_executing = TRUE;
	http->next_check = web->next_check = kStart;
	timed_event orphan = {};
	orphan.event_type = EVENT_ORPHAN_CHECK;
	handle_timed_event(&orphan);
	EXPECT_EQ(0, logged("Warning: The check of host"));
	EXPECT_EQ(1, logged("Warning: The check of service 'HTTP' on host 'web01' looks like it was orphaned"));
	web->is_executing = FALSE;

	// A downtime event hands over its id (of no downtime here) and frees the cell.
	timed_event downtime = {};
	downtime.event_type = EVENT_SCHEDULED_DOWNTIME;
	// This has to be a heap cell of its own, since the handler frees it and then sets event_data
	// to null.
	unsigned long *id = (unsigned long *)malloc(sizeof *id);
	*id = 42;
	downtime.event_data = id;
	handle_timed_event(&downtime);
	EXPECT_EQ(nullptr, downtime.event_data);

	// Codes without a handler do nothing but announce themselves.
	for (int type : {EVENT_COMMAND_CHECK, EVENT_LOG_ROTATION, 14, EVENT_CHECK_PROGRAM_UPDATE, EVENT_SLEEP, 150}) {
		broker->records.clear();
		timed_event e = {};
		e.event_type = type;
		EXPECT_EQ(OK, handle_timed_event(&e));
		EXPECT_EQ(std::vector<int>{NEBTYPE_TIMEDEVENT_EXECUTE}, announced()) << type;
	}
	EXPECT_STREQ("UNKNOWN", event_type_name(14));
	EXPECT_STREQ("UNKNOWN", event_type_name(17));
	EXPECT_STREQ("UNKNOWN", event_type_name(-1));
}

class CheckGates : public Events {
protected:
	service *http() { return svc("web01", "HTTP"); }
	// Sets next_check, the event and the service's pointer to it together, because the gates move
	// the check time and the event's run time in step. It does not take out an earlier event, so a
	// caller that uses it repeatedly has to remove the old one.
	timed_event *check_event(service *s, time_t when) {
		s->next_check = when;
		s->next_check_event = schedule_new_event(EVENT_SERVICE_CHECK, FALSE, when, FALSE, 0, nullptr, TRUE, s,
							 nullptr, s->check_options);
		return s->next_check_event;
	}
};

TEST_F(CheckGates, AServiceCheckRunsWhenDue) {
	service *s = http();
	s->check_command_ptr = find_command("ok");  // what the pre-flight checks link
	// The query handler must be up before the worker, which registers through it. The inner block
	// ends the worker's life before the handler is shut down.
	ASSERT_EQ(0, qh_init((dir / "sentrel.qh").c_str()));
	{
		test_worker worker;
		ASSERT_TRUE(worker.registered());
		check_event(s, kStart + 30);
		run_until(kStart + 60);
		ASSERT_EQ(1, started(NEBTYPE_SERVICECHECK_INITIATE));
		// No result has come back for the job, so the service still counts as executing, although
		// its one-shot event is already gone from the counts.
		EXPECT_EQ(TRUE, s->is_executing);
		EXPECT_EQ(0u, event_count[EVENT_SERVICE_CHECK]);
		ASSERT_EQ(1u, worker.jobs().size());
		EXPECT_EQ(handle_worker_check, worker.jobs()[0].callback);
	}
	qh_deinit((dir / "sentrel.qh").c_str());
}

TEST_F(CheckGates, TheConcurrencyLimitNudgesFromTheLaterOfNowAndNextCheck) {
	service *s = http();
	// Two checks running against a limit of two: the gate is shut from the start and nothing in
	// the test opens it.
	max_parallel_service_checks = 2;
	currently_running_service_checks = 2;
	// A stale next_check: the nudge must move the check into the future, not leave it due.
	timed_event *e = check_event(s, kStart - 3600);
	// A fixed seed makes the varying nudges the same on every run.
	srand(1);
	for (int round = 0; round < 20; round++) {
		time_t now = sl_time();
		run_until(now + 1);
		ASSERT_NE(nullptr, e->sq_event);
		// Both bounds are measured from now. In the first round a nudge counted from the old
		// next_check would still land almost an hour in the past, and the check would be due again
		// at once.
		EXPECT_GE(s->next_check, now + 5);
		EXPECT_LE(s->next_check, now + 16);
		EXPECT_EQ(s->next_check, e->run_time);
		// Jump to the moved check time so that the event is due in the next round. Twenty rounds
		// then give exactly twenty nudges, warnings and status updates.
		sl_clock_set(s->next_check, 0);
	}
	EXPECT_EQ(0, started(NEBTYPE_SERVICECHECK_ASYNC_PRECHECK));
	EXPECT_EQ(20, logged("Max concurrent service checks (2) has been reached.  Nudging web01:HTTP by ",
			     NSLOG_RUNTIME_WARNING));
	EXPECT_EQ(20, heard(NEBTYPE_SERVICESTATUS_UPDATE));

	// A forced check runs all the same.
	s->check_options = CHECK_OPTION_FORCE_EXECUTION;
	run_until(sl_time() + 30);
	EXPECT_EQ(1, started(NEBTYPE_SERVICECHECK_ASYNC_PRECHECK));
	max_parallel_service_checks = 0;
}

TEST_F(CheckGates, DisabledServiceChecksMoveByOneWindow) {
	service *s = http();
	execute_service_checks = FALSE;
	struct Case {
		int state, state_type;
		time_t push;
	} cases[] = {
		{STATE_OK, SOFT_STATE, 60},   // retry interval while OK and soft
		{STATE_OK, HARD_STATE, 300},  // else the check interval
		{STATE_CRITICAL, SOFT_STATE, 300},
	};
	for (const Case &c : cases) {
		s->current_state = c.state;
		s->state_type = c.state_type;
		time_t now = sl_time();
		timed_event *e = check_event(s, now);
		run_until(now + 1);
		EXPECT_EQ(now + c.push, s->next_check) << c.state << "/" << c.state_type;
		EXPECT_EQ(s->next_check, e->run_time);
		// The gate has put the event back in the queue, so it is removed and freed before the next
		// case schedules its own.
		remove_event(zurize_squeue, e);
		free(e);
		sl_clock_set(now + 1000, 0);
	}
	EXPECT_EQ(0, started(NEBTYPE_SERVICECHECK_ASYNC_PRECHECK));
	execute_service_checks = TRUE;
}

TEST_F(CheckGates, DisabledHostChecksMoveByOneWindowForcedOnesRun) {
	host *h = find_host("db01");
	execute_host_checks = FALSE;
	h->next_check = kStart + 10;
	timed_event *e =
		schedule_new_event(EVENT_HOST_CHECK, FALSE, h->next_check, FALSE, 0, nullptr, TRUE, h, nullptr, 0);
	run_until(kStart + 11);
	// The push is one check interval of 600 seconds, from kStart + 10 to kStart + 610. That is
	// inside the next run, which ends at kStart + 700, so the same event comes due again there
	// with the force option set.
	EXPECT_EQ(kStart + 10 + 600, h->next_check);
	EXPECT_EQ(1, heard(NEBTYPE_HOSTSTATUS_UPDATE));
	EXPECT_EQ(0, started(NEBTYPE_HOSTCHECK_ASYNC_PRECHECK));
	h->check_options = CHECK_OPTION_FORCE_EXECUTION;
	run_until(kStart + 700);
	EXPECT_EQ(1, started(NEBTYPE_HOSTCHECK_ASYNC_PRECHECK));
	(void)e;
	execute_host_checks = TRUE;
}

// A worker's input, as the reaper sees it: each byte read is one finished job.
int finish_one_job(int fd, int, void *) {
	char ch;
	// The count is checked before it is lowered, so a surplus byte cannot take it below zero.
	if (read(fd, &ch, 1) == 1 && loadctl.jobs_running > 0)
		loadctl.jobs_running--;
	return 0;
}

TEST_F(CheckGates, ClosedLoadControlReapsAndKeepsTheCheck) {
	service *s = http();
	timed_event *e = check_event(s, kStart + 5);
	// Load control closed: the one job allowed is running, and three are due back.
	const struct load_control saved = loadctl;
	loadctl = {};
	loadctl.options = LOADCTL_ENABLED;
	loadctl.check_interval = 1000000;
	loadctl.last_check = kStart;
	loadctl.jobs_min = loadctl.jobs_max = loadctl.jobs_limit = 1;
	// Three jobs against a limit of one, so a single finished job is not enough to open the gate.
	loadctl.jobs_running = 3;
	int pipefd[2];
	ASSERT_EQ(0, pipe(pipefd));
	// All three bytes are waiting before the loop starts. The callback reads one at a time, so the
	// broker has to call it once for each job.
	ASSERT_EQ(3, write(pipefd[1], "abc", 3));
	ASSERT_EQ(0, iobroker_register(zurize_iobs, pipefd[0], nullptr, finish_one_job));
	run_until(kStart + 10);
	// The check waited while the reaper took the jobs back, and then ran.
	EXPECT_EQ(0u, loadctl.jobs_running);
	EXPECT_EQ(1, started(NEBTYPE_SERVICECHECK_ASYNC_PRECHECK));
	// This closes the read end as well as unregistering it, so only the write end is left to close
	// by hand.
	iobroker_close(zurize_iobs, pipefd[0]);
	close(pipefd[1]);
	loadctl = saved;
	(void)e;
}

// ---- clock changes ----
struct StampCase {
	time_t last, current, stamp, want;
};

TEST(TimeChange, Stamps) {
	// The clocks differ by 4000 seconds. Forward, 200 becomes 4200. Backward, 7000 becomes 3000
	// and 4001 becomes 1, while 4000 and 3999 both end at 0 and never go negative. A stamp of 0
	// stays 0 even when the clock goes forward, and equal clocks change nothing.
	const StampCase cases[] = {
		{1000, 5000, 0, 0},    {1000, 5000, 200, 4200}, {5000, 1000, 7000, 3000}, {5000, 1000, 3999, 0},
		{5000, 1000, 4000, 0}, {5000, 1000, 4001, 1},   {1000, 1000, 123, 123},
	};
	for (const StampCase &c : cases) {
		time_t ts = c.stamp;
		unsigned long diff = (unsigned long)(c.current > c.last ? c.current - c.last : c.last - c.current);
		adjust_timestamp_for_time_change(c.last, c.current, diff, &ts);
		EXPECT_EQ(c.want, ts) << c.last << "->" << c.current << " stamp " << c.stamp;
	}
}

TEST_F(Events, AClockJumpShiftsEventsAndStamps) {
	struct Jump {
		long long seconds;
		bool compensated;
	} jumps[] = {{+2 * 3600, true}, {-3 * 3600, true}, {+600, false}, {-5, true}};
	// The +600 jump stays under this threshold and is ignored. The -5 jump is far smaller yet is
	// compensated, so the threshold spares forward jumps only.
	time_change_threshold = 900;
	for (const Jump &j : jumps) {
		SCOPED_TRACE(j.seconds);
		// Start each jump with an empty queue, freeing whatever the last one left. The counts are
		// kept apart from the queue and have to be zeroed as well.
		squeue_destroy(zurize_squeue, SQUEUE_FREE_DATA);
		init_event_queue();
		memset(event_count, 0, sizeof event_count);
		ran.clear();
		ran_at.clear();
		time_t now = sl_time();
		service *s = svc("web01", "HTTP");
		s->last_check = now - 100;
		s->last_state_change = 5000;  // a backward jump past it lands at 0
		s->last_notification = 0;
		// A value no calculation would give, so the check below can tell that it was replaced.
		s->next_notification = 1;
		host *h = find_host("web01");
		h->last_state_history_update = now - 50;
		time_t start = program_start;

		// The jump happens inside an event; the loop sees it at its next round.
		schedule_new_event(
			EVENT_USER_FUNCTION, FALSE, now + 10, FALSE, 0, nullptr, FALSE,
			(void *)+[](void *arg) { sl_clock_advance(*(long long *)arg * 1000000); },
			(void *)const_cast<long long *>(&j.seconds), 0);
		user_event("follows", now + 100);
		schedule_new_event(EVENT_USER_FUNCTION, FALSE, now + 100, FALSE, 0, nullptr, FALSE, (void *)note_run,
				   (void *)"fixed", 0);
		// Four hours outlasts the longest backward jump. After -3 hours this compensated event
		// moves to now + 3601, still later than "fixed", which stays at now + 100.
		schedule_new_event(EVENT_PROGRAM_SHUTDOWN, FALSE, now + 4 * 3600, FALSE, 0, nullptr, TRUE, nullptr,
				   nullptr, 0);
		event_execution_loop();
		sigshutdown = FALSE;

		// The loop measures from its previous round, one second before the jumping event ran.
		long long delta = j.compensated ? j.seconds + 1 : 0;
		// For +7200 the loop sees the clock go from now + 9 to now + 7210 and reports 7201
		// seconds. For -5 it goes from now + 9 to now + 5 and reports -4.
		EXPECT_EQ(j.compensated ? 1 : 0,
			  logged("Warning: A system time change of " + std::to_string(delta) + " seconds",
				 NSLOG_PROCESS_INFO | NSLOG_RUNTIME_WARNING));
		ASSERT_EQ(2u, ran.size());
		if (j.compensated) {
			// The order depends on the direction. After a forward jump "fixed" is overdue and runs
			// first; after a backward one "follows" has been moved ahead of it.
			size_t i = ran[0] == "follows" ? 0 : 1;
			EXPECT_EQ(now + 100 + delta, ran_at[i]);
		}
		unsigned long diff = (unsigned long)(delta < 0 ? -delta : delta);
		// Works out the expected stamp separately from the engine. The stamp of 5000 becomes 12201
		// after +7201, 0 after -10799 and 4996 after -4.
		auto adjusted = [&](time_t v) {
			if (!delta || !v)
				return v;
			if (delta > 0)
				return v + (time_t)diff;
			return (unsigned long)v < diff ? (time_t)0 : v - (time_t)diff;
		};
		EXPECT_EQ(adjusted(now - 100), s->last_check);
		EXPECT_EQ(adjusted(5000), s->last_state_change);
		EXPECT_EQ(0, s->last_notification);
		EXPECT_EQ(adjusted(now - 50), h->last_state_history_update);
		EXPECT_EQ(adjusted(start), program_start);
		if (j.compensated) {
			// The next notification is worked out afresh from the last one.
			for (service *x = service_list; x; x = x->next)
				EXPECT_EQ(x->last_notification + (time_t)(x->notification_interval * interval_length),
					  x->next_notification);
			for (host *x = host_list; x; x = x->next)
				EXPECT_EQ(x->last_notification + (time_t)(x->notification_interval * interval_length),
					  x->next_notification);
		}
		// Clear the log so the next jump counts only its own warnings. The clock is not set back;
		// each jump works from its own reading of now.
		engine_testing::captured().clear();
		program_start = engine_testing::kStart;
	}
}

// ---- start-up ----
class Startup : public Events {
protected:
	// The intervals all differ, so an event with the right interval must have taken it from its
	// own setting. The retention interval is given in minutes, so 30 is expected as 1800 seconds.
	// The orphan scan has no interval here and is expected every 60 seconds.
	std::string main_settings() override {
		return "check_for_orphaned_services=1\ncheck_service_freshness=1\nservice_freshness_check_interval=90\n"
		       "check_host_freshness=0\nstatus_update_interval=15\nretain_state_information=1\n"
		       "retention_update_interval=30\ncheck_result_reaper_frequency=7\n";
	}
};

TEST_F(Startup, ChecksAreSpreadOverOneWindowAndJobsRecur) {
	service *dis = svc("db01", "MySQL");
	dis->checks_enabled = FALSE;
	host *db = find_host("db01");
	db->checks_enabled = FALSE;
	db->next_check = kStart + 77;  // a forced check carried over from saved state
	db->check_options = CHECK_OPTION_FORCE_EXECUTION;
	init_timing_loop();

	const sched_info &si = scheduling_info;
	// Two services on two hosts average 1.0, and the one still scheduled gives 0.5. Only HTTP adds
	// to the interval total, so the average is 300 / 1.
	EXPECT_EQ(2, si.total_services);
	EXPECT_EQ(1, si.total_scheduled_services);
	EXPECT_EQ(2, si.total_hosts);
	EXPECT_EQ(1, si.total_scheduled_hosts);
	EXPECT_DOUBLE_EQ(1.0, si.average_services_per_host);
	EXPECT_DOUBLE_EQ(0.5, si.average_scheduled_services_per_host);
	EXPECT_EQ(300u, si.service_check_interval_total);
	EXPECT_DOUBLE_EQ(300.0, si.average_service_check_interval);

	service *http = svc("web01", "HTTP");
	EXPECT_EQ(FALSE, dis->should_be_scheduled);
	EXPECT_EQ(nullptr, dis->next_check_event);
	ASSERT_NE(nullptr, http->next_check_event);
	EXPECT_GE(http->next_check, kStart);
	EXPECT_LT(http->next_check, kStart + 300);
	EXPECT_EQ(http->next_check, http->next_check_event->run_time);
	// With a single scheduled service, the first and the last check are the same one.
	EXPECT_EQ(si.first_service_check, http->next_check);
	EXPECT_EQ(si.last_service_check, http->next_check);
	ASSERT_NE(nullptr, db->next_check_event);
	EXPECT_EQ(kStart + 77, db->next_check_event->run_time);
	// Every service and host gets a status update, including those left unscheduled.
	EXPECT_EQ(2, heard(NEBTYPE_SERVICESTATUS_UPDATE));
	EXPECT_EQ(2, heard(NEBTYPE_HOSTSTATUS_UPDATE));

	struct Recurring {
		int type;
		unsigned long interval;
	} want[] = {{EVENT_CHECK_REAPER, 7},
		    {EVENT_ORPHAN_CHECK, 60},
		    {EVENT_SFRESHNESS_CHECK, 90},
		    {EVENT_STATUS_SAVE, 15},
		    {EVENT_RETENTION_SAVE, 1800}};
	EXPECT_EQ(0u, event_count[EVENT_HFRESHNESS_CHECK]);
	std::vector<timed_event *> events;
	// Empties the queue to look at its events. Popping directly bypasses remove_event(), so
	// event_count still holds the start-up figures checked below, and the events now belong to the
	// test.
	while (timed_event *e = (timed_event *)squeue_pop(zurize_squeue))
		events.push_back(e);
	for (const Recurring &r : want) {
		SCOPED_TRACE(event_type_name(r.type));
		EXPECT_EQ(1u, event_count[r.type]);
		bool found = false;
		for (timed_event *e : events) {
			if (e->event_type != r.type)
				continue;
			found = true;
			EXPECT_EQ(kStart + (time_t)r.interval, e->run_time);
			EXPECT_EQ(r.interval, e->event_interval);
			EXPECT_EQ(TRUE, e->recurring);
			EXPECT_EQ(TRUE, e->compensate_for_time_change);
			EXPECT_EQ(1u, e->priority);
		}
		EXPECT_TRUE(found);
	}
	for (timed_event *e : events)
		free(e);
	squeue_destroy(zurize_squeue, 0);
	// Gives the fixture a working queue again for its teardown.
	init_event_queue();
}

TEST_F(Startup, NothingToScheduleDividesByNothing) {
	// Services and hosts are kept off the schedule in two different ways, by the switch and by a
	// zero interval. Both scheduled totals are then zero, and the averages must come out as 0.0
	// rather than be divided by them.
	for (service *s = service_list; s; s = s->next)
		s->checks_enabled = FALSE;
	for (host *h = host_list; h; h = h->next)
		h->check_interval = 0;
	init_timing_loop();
	EXPECT_EQ(0, scheduling_info.total_scheduled_services);
	EXPECT_DOUBLE_EQ(0.0, scheduling_info.average_service_check_interval);
	EXPECT_DOUBLE_EQ(0.0, scheduling_info.average_host_check_interval);
	testing::internal::CaptureStdout();
	display_scheduling_info();
	std::string report = testing::internal::GetCapturedStdout();
	EXPECT_NE(std::string::npos, report.find("Projected scheduling information for host and service checks"));
	EXPECT_NE(std::string::npos, report.find("I have no suggestions - things look okay."));
	EXPECT_NE(std::string::npos, report.find("N/A\n"));
}

TEST_F(Events, StatisticsAnswerListsNineteenItems) {
	user_event("a", kStart + 5);
	user_event("b", kStart + 6);
	schedule_new_event(EVENT_CHECK_REAPER, TRUE, kStart + 10, TRUE, 10, nullptr, TRUE, nullptr, nullptr, 0);
	int sv[2];
	ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
	EXPECT_EQ(OK, dump_event_stats(sv[0]));
	// Closed before reading, so that read() returns 0 after the last byte and the loop below ends.
	close(sv[0]);
	std::string got;
	char buf[4096];
	ssize_t n;
	while ((n = read(sv[1], buf, sizeof buf)) > 0)
		got.append(buf, (size_t)n);
	close(sv[1]);
	// One count for each event code in order, nameless ones included, then the queue size: one
	// reaper and two user events make 3. The answer ends in a NUL byte, which is appended
	// separately because building the string from a literal would stop at it.
	EXPECT_EQ(std::string("SERVICE_CHECK=0;COMMAND_CHECK=0;LOG_ROTATION=0;PROGRAM_SHUTDOWN=0;PROGRAM_RESTART=0;"
			      "CHECK_REAPER=1;ORPHAN_CHECK=0;RETENTION_SAVE=0;STATUS_SAVE=0;SCHEDULED_DOWNTIME=0;"
			      "SFRESHNESS_CHECK=0;EXPIRE_DOWNTIME=0;HOST_CHECK=0;HFRESHNESS_CHECK=0;UNKNOWN=0;"
			      "EXPIRE_COMMENT=0;CHECK_PROGRAM_UPDATE=0;SLEEP=0;USER_FUNCTION=2;SQUEUE_ENTRIES=3") +
			  std::string(1, '\0'),
		  got);
}

}  // namespace
