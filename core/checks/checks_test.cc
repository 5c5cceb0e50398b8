// Check results: the record's defaults, naming the source, routing to the right host or
// service, the completion of a worker's check, and the one-minute statistics.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include <sentrel/checks.h>

#include "engine_testing.h"
#include "processed_results.h"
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

namespace {

using engine_testing::kStart;

// Runs each test against the object model that Engine sets up, with a listener that records what
// the state machines processed.
class Checks : public Engine {
protected:
	// Optional, so that it is built in SetUp after the engine is ready and not together with the
	// fixture.
	std::optional<processed_results_ear> ear;  // the results the state machines processed
	void SetUp() override {
		Engine::SetUp();
		ear.emplace();
	}
	// The record comes from calloc because init_check_result leaves output_file and rusage alone.
	// The names are heap copies because free_check_result frees them. The caller owns the record
	// until handle_worker_check takes it over.
	check_result *new_result(int type, const char *host, const char *desc) {
		check_result *cr = (check_result *)calloc(1, sizeof(check_result));
		init_check_result(cr);
		cr->object_check_type = type;
		cr->host_name = host ? strdup(host) : nullptr;
		cr->service_description = desc ? strdup(desc) : nullptr;
		return cr;
	}
};

TEST_F(Checks, InitGivesDefaultsAndLeavesFileAndUsageAlone) {
	check_result cr;
	// Filling the record with a nonzero pattern first makes a field that init forgets show up as a
	// wrong value.
	memset(&cr, 0x5a, sizeof cr);
	char file[] = "c123456";
	cr.output_file = file;
	cr.rusage.ru_nvcsw = 77;
	EXPECT_EQ(OK, init_check_result(&cr));
	EXPECT_EQ(HOST_CHECK, cr.object_check_type);
	EXPECT_EQ(TRUE, cr.exited_ok);
	EXPECT_EQ(nullptr, cr.host_name);
	EXPECT_EQ(nullptr, cr.service_description);
	EXPECT_EQ(nullptr, cr.output);
	EXPECT_EQ(nullptr, cr.output_file_fp);
	EXPECT_EQ(nullptr, cr.engine);
	EXPECT_EQ(nullptr, cr.source);
	// The OR is zero only if each field is zero, so one check covers six defaults. It also relies
	// on CHECK_TYPE_ACTIVE being 0.
	EXPECT_EQ(0, cr.check_type | cr.check_options | cr.scheduled_check | cr.reschedule_check | cr.early_timeout |
			     cr.return_code);
	EXPECT_EQ(0, cr.start_time.tv_sec + cr.start_time.tv_usec + cr.finish_time.tv_sec + cr.finish_time.tv_usec);
	EXPECT_EQ(0.0, cr.latency);
	EXPECT_EQ(file, cr.output_file);
	EXPECT_EQ(77, cr.rusage.ru_nvcsw);
	EXPECT_EQ(ERROR, init_check_result(nullptr));

	// These must come from the heap, since the next call passes them to free.
	cr.host_name = strdup("h");
	cr.service_description = strdup("s");
	cr.output = strdup("o");
	EXPECT_EQ(OK, free_check_result(&cr));
	EXPECT_EQ(nullptr, cr.host_name);
	EXPECT_EQ(nullptr, cr.service_description);
	EXPECT_EQ(nullptr, cr.output);
	// output_file points at a local array here, so freeing it would be an error as well as a lost
	// value.
	EXPECT_EQ(file, cr.output_file);
	EXPECT_EQ(OK, free_check_result(nullptr));
}

// Covers both engines and the case without one. The spool engine is given a worker's name to show
// that it ignores the source, and the last two rows separate a plain source text from no source at
// all.
TEST_F(Checks, SourceNames) {
	char worker[] = "Core Worker 4711";
	struct Case {
		check_engine *engine;
		void *source;
		const char *want;
	} cases[] = {
		{&zurize_check_engine, worker, "Core Worker 4711"},
		{&zurize_check_engine, nullptr, "unknown internal source (voodoo, perhaps?)"},
		{&zurize_spool_check_engine, worker, "check result spool dir"},
		{nullptr, worker, "Core Worker 4711"},
		{nullptr, nullptr, "(unknown engine)"},
	};
	for (const Case &c : cases) {
		check_result cr;
		memset(&cr, 0, sizeof cr);
		init_check_result(&cr);
		cr.engine = c.engine;
		cr.source = c.source;
		EXPECT_STREQ(c.want, check_result_source(&cr));
	}
	EXPECT_STREQ("Sentrel Core", zurize_check_engine.name);
	EXPECT_STREQ("Spooled checkresult file", zurize_spool_check_engine.name);
}

// Sends a service result and then a host result through one record, checking each time which
// object was reached and which source name it received.
TEST_F(Checks, RoutingFindsTheObjectAndNamesTheSource) {
	char worker[] = "Core Worker 1";
	check_result *cr = new_result(SERVICE_CHECK, "db01", "MySQL");
	cr->source = worker;
	cr->return_code = 2;
	EXPECT_EQ(OK, process_check_result(cr));
	// ASSERT stops the test here if nothing was recorded, because the next lines index the first
	// entry.
	ASSERT_EQ(1u, processed_results().size());
	EXPECT_EQ(svc("db01", "MySQL"), processed_results()[0].svc);
	EXPECT_EQ(2, processed_results()[0].cr.return_code);
	EXPECT_STREQ("Core Worker 1", svc("db01", "MySQL")->check_source);

	// Reuses the record: the strings are gone and null, but source still points at the worker's
	// name. The spool engine set below has to win over it.
	free_check_result(cr);
	cr->object_check_type = HOST_CHECK;
	cr->host_name = strdup("web01");
	cr->engine = &zurize_spool_check_engine;
	EXPECT_EQ(OK, process_check_result(cr));
	ASSERT_EQ(2u, processed_results().size());
	EXPECT_EQ(find_host("web01"), processed_results()[1].hst);
	EXPECT_STREQ("check result spool dir", find_host("web01")->check_source);
	free_check_result(cr);
	free(cr);
}

// The rows cover a known host without that service, an unknown host for either kind, and a type
// that is neither kind, whose null names must print as "(null)".
TEST_F(Checks, UnknownObjectsAreRefusedWithTheirNames) {
	struct Case {
		int type;
		const char *host, *desc, *message;
	} cases[] = {
		{SERVICE_CHECK, "web01", "FTP",
		 "Error: Got check result for service 'FTP' on host 'web01'. Unable to find service"},
		{SERVICE_CHECK, "nohost", "HTTP",
		 "Error: Got check result for service 'HTTP' on host 'nohost'. Unable to find service"},
		{HOST_CHECK, "nohost", nullptr,
		 "Error: Got host checkresult for 'nohost', but no such host can be found"},
		{7, nullptr, nullptr,
		 "Error: Unknown object check type for checkresult: 7; (host_name: (null); service_description: "
		 "(null))"},
	};
	for (const Case &c : cases) {
		check_result *cr = new_result(c.type, c.host, c.desc);
		EXPECT_EQ(ERROR, process_check_result(cr)) << c.message;
		// Expects exactly one matching line, so a message logged twice fails too.
		EXPECT_EQ(1, logged(c.message, NSLOG_RUNTIME_ERROR)) << c.message;
		free_check_result(cr);
		free(cr);
	}
	// Checked after the loop, so it holds for all four rows: a refused result never reaches a
	// state machine.
	EXPECT_TRUE(processed_results().empty());
	EXPECT_EQ(ERROR, process_check_result(nullptr));
}

// Each row is a raw wait status with the two output streams. 2 << 8 is a normal exit with 2. (1 <<
// 8) | 0x80 | 6 has 6 in its low seven bits, so the signal wins over the exit code and gives 3.
// 255 stays 255, because range checks belong to the state machines.
TEST_F(Checks, WorkerCompletionBuildsTheResult) {
	char worker[] = "Core Worker 9";
	struct Case {
		int wait_status;
		const char *out, *err;
		int want_code;
		const char *want_output;  // nullptr: none
	} cases[] = {
		{0, "OK - fine|t=1", "", 0, "OK - fine|t=1"},
		{2 << 8, "CRITICAL", "noise", 2, "CRITICAL"},
		{255 << 8, "", "", 255, nullptr},
		{9, "", "", 3, nullptr},                 // killed by SIGKILL
		{(1 << 8) | 0x80 | 6, "x", "", 3, "x"},  // a signal with a core dump
		{1 << 8, "", "no such file", 1, "(No output on stdout) stderr: no such file"},
		{0, nullptr, nullptr, 0, nullptr},
	};
	for (const Case &c : cases) {
		processed_results().clear();
		check_result *cr = new_result(SERVICE_CHECK, "web01", "HTTP");
		// Old output that must vanish: the rows that expect none would otherwise find "stale"
		// still there.
		cr->output = strdup("stale");
		wproc_result wr;
		memset(&wr, 0, sizeof wr);
		wr.wait_status = c.wait_status;
		wr.outstd = const_cast<char *>(c.out);
		wr.outerr = const_cast<char *>(c.err);
		wr.start = {kStart, 250000};
		wr.stop = {kStart + 2, 500};
		wr.early_timeout = 1;
		wr.exited_ok = 0;
		wr.source = worker;
		wr.rusage.ru_minflt = 12;
		// Takes over cr and frees it, so the loop neither reads nor frees it afterwards. The
		// checks below go by what the listener recorded.
		handle_worker_check(&wr, cr, 0);
		ASSERT_EQ(1u, processed_results().size());
		const processed_result &r = processed_results()[0];
		EXPECT_EQ(c.want_code, r.cr.return_code) << c.wait_status;
		EXPECT_EQ(c.want_output != nullptr, r.has_output) << c.wait_status;
		if (c.want_output) {
			EXPECT_EQ(c.want_output, r.output);
		}
		EXPECT_EQ(kStart, r.cr.start_time.tv_sec);
		EXPECT_EQ(250000, r.cr.start_time.tv_usec);
		EXPECT_EQ(kStart + 2, r.cr.finish_time.tv_sec);
		EXPECT_EQ(1, r.cr.early_timeout);
		EXPECT_EQ(0, r.cr.exited_ok);
		EXPECT_EQ(12, r.cr.rusage.ru_minflt);
		EXPECT_EQ(nullptr, r.cr.engine);
		EXPECT_EQ("Core Worker 9", r.source);
	}

	// A job dropped unanswered: nothing is routed and the record is freed (the leak checker
	// sees the rest).
	processed_results().clear();
	check_result *cr = new_result(SERVICE_CHECK, "web01", "HTTP");
	cr->output = strdup("x");
	// A null worker result still hands cr over to be freed.
	handle_worker_check(nullptr, cr, 0);
	EXPECT_TRUE(processed_results().empty());
}

// ---- statistics ----
class Stats : public Engine {
protected:
	// Adds up the fifteen buckets; the overflow bucket is kept apart and not included.
	int count(int kind) {
		int n = 0;
		for (int b : check_statistics[kind].bucket)
			n += b;
		return n;
	}
	void at(time_t t) { sl_clock_set(t, 0); }
};

TEST_F(Stats, CountsGoIntoTheMinuteSinceStart) {
	// Thirty seconds after the start is still minute 0, and a check time of 0 means the current
	// time.
	at(kStart + 30);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(OK, update_check_stats(ACTIVE_SCHEDULED_SERVICE_CHECK_STATS, 0));
	EXPECT_EQ(3, check_statistics[0].bucket[0]);
	// 61 / 60 gives minute 1. Moving on by one minute clears nothing on the way, so the three
	// counts in bucket 0 remain.
	at(kStart + 61);
	update_check_stats(ACTIVE_SCHEDULED_SERVICE_CHECK_STATS, 0);
	EXPECT_EQ(1, check_statistics[0].current_bucket);
	EXPECT_EQ(1, check_statistics[0].bucket[1]);
	EXPECT_EQ(3, check_statistics[0].bucket[0]);
	// An explicit check time picks its own minute.
	update_check_stats(PASSIVE_HOST_CHECK_STATS, kStart + 14 * 60 + 5);
	EXPECT_EQ(1, check_statistics[PASSIVE_HOST_CHECK_STATS].bucket[14]);
	// The kind is an array index, so the first value past the end and a negative one are both
	// refused.
	EXPECT_EQ(ERROR, update_check_stats(MAX_CHECK_STATS_TYPES, 0));
	EXPECT_EQ(ERROR, update_check_stats(-1, 0));
}

TEST_F(Stats, AGapClearsTheMinutesInBetweenAndALongOneEverything) {
	const int kind = EXTERNAL_COMMAND_STATS;
	for (int m = 0; m < 15; m++) {
		at(kStart + m * 60 + 1);
		update_check_stats(kind, 0);
		update_check_stats(kind, 0);
	}
	EXPECT_EQ(30, count(kind));
	// Four minutes later: minutes 0..3 of the next round were cleared on the way.
	at(kStart + 19 * 60 + 1);
	// Minute 19 falls in bucket 19 % 15 = 4. The two counts that bucket held from the earlier
	// round move to overflow_bucket before the new count goes in.
	update_check_stats(kind, 0);
	EXPECT_EQ(4, check_statistics[kind].current_bucket);
	EXPECT_EQ(1, check_statistics[kind].bucket[4]);
	EXPECT_EQ(2, check_statistics[kind].overflow_bucket);
	for (int b : {0, 1, 2, 3})
		EXPECT_EQ(0, check_statistics[kind].bucket[b]) << b;
	EXPECT_EQ(2, check_statistics[kind].bucket[5]);
	// Buckets 5 to 14 still hold two each, which makes 20, plus the new count.
	EXPECT_EQ(21, count(kind));

	// Sixteen idle minutes: everything counted is gone, and the next count is the only one.
	at(kStart + 35 * 60 + 1);
	// From minute 19 to minute 35 is exactly 960 seconds, the smallest gap that wipes everything.
	update_check_stats(kind, 0);
	EXPECT_EQ(1, count(kind));
	EXPECT_EQ(0, check_statistics[kind].overflow_bucket);
	// A second count in the same minute must leave the first one in its bucket and not push it
	// into overflow.
	at(kStart + 35 * 60 + 2);
	update_check_stats(kind, 0);
	EXPECT_EQ(2, count(kind));
	generate_check_stats();
	EXPECT_EQ(2, check_statistics[kind].minute_stats[0]);
}

TEST_F(Stats, SummaryWeighsTheOldestMinute) {
	const int kind = ACTIVE_SCHEDULED_HOST_CHECK_STATS;
	// 60 checks in each of the first 17 minutes, then the summary 30 s into minute 16.
	for (int m = 0; m < 16; m++) {
		at(kStart + m * 60 + 5);
		for (int i = 0; i < 60; i++)
			update_check_stats(kind, 0);
	}
	at(kStart + 16 * 60 + 10);
	for (int i = 0; i < 60; i++)
		update_check_stats(kind, 0);
	// Thirty seconds into a minute makes both weights 0.5, which keeps the expected sums whole.
	at(kStart + 16 * 60 + 30);
	generate_check_stats();
	const int *ms = check_statistics[kind].minute_stats;
	// The present minute has its 60 plus half of the one before; each older one half of
	// itself and half of the one before it.
	EXPECT_EQ(90, ms[0]);
	EXPECT_EQ(90 + 4 * 60, ms[1]);
	// The fifteenth term reaches back to minute 1, whose bucket minute 16 has reused. Its 60
	// checks come from overflow_bucket, and without that the sum would be 30 short.
	EXPECT_EQ(90 + 14 * 60, ms[2]);
	// Kinds never counted stay at zero, and an idle engine reports nothing at all.
	EXPECT_EQ(0, check_statistics[SERIAL_HOST_CHECK_STATS].minute_stats[2]);
	// This is 1410 seconds after the last update, past the 960 second limit, so the summary itself
	// clears the buckets.
	at(kStart + 40 * 60);
	generate_check_stats();
	EXPECT_EQ(0, check_statistics[kind].minute_stats[2]);
}

}  // namespace
