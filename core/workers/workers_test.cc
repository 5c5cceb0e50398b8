// The worker pool without worker processes: result decoding, the choice of a worker, jobs on
// a choked socket, load control and its options. Workers are played by the test through the
// real registration.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <libsentrel/iobroker.h>
#include <libsentrel/worker.h>

#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/query_handler.h>
#include <sentrel/workers.h>
#include <site/temp_dir.h>

#include "worker_testing.h"
#include "workers_internal.h"

using namespace std::string_literals;

namespace {

std::vector<std::string> lines;
// Set as the announce hook in SetUp, so the tests can check log lines without reading the log
// file.
void capture(const char *text, unsigned long, time_t) { lines.push_back(text); }
// Announced lines come without their newline.
int logged(std::string text) {
	if (!text.empty() && text.back() == '\n')
		text.pop_back();
	// Counts the lines that contain the text, so a beginning or a part is enough. A line that
	// contains it twice counts once.
	int n = 0;
	for (const std::string &l : lines)
		n += l.find(text) != std::string::npos;
	return n;
}

// Runs the engine's side in the test process: a fresh broker, a query socket and a log in a
// temporary directory. What the tests count lives in globals, so these are reset around each test.
class Pool : public ::testing::Test {
protected:
	site::testing::TempDir dir{"sentrel-pool"};
	void SetUp() override {
		// The global owns a heap string, so the old one is freed and the new one is a strdup copy.
		free(log_file);
		log_file = strdup(dir.File("sentrel.log").c_str());
		logging_options = NSLOG_ALL_NAMED_TYPES;
		daemon_mode = TRUE;
		verify_config = FALSE;
		use_syslog = FALSE;
		// Installed before the query handler starts, so its lines are captured as well.
		log_announce_hook = capture;
		lines.clear();
		loadctl = {};
		zurize_iobs = iobroker_create();
		ASSERT_EQ(0, qh_init(dir.File("sentrel.qh").c_str()));
	}
	void TearDown() override {
		// Undone in reverse order: first the workers, then the query socket, and last the broker
		// they were set up with.
		free_worker_memory(WPROC_FORCE);
		qh_deinit(dir.File("sentrel.qh").c_str());
		iobroker_destroy(zurize_iobs, IOBROKER_CLOSE_SOCKETS);
		zurize_iobs = nullptr;
		log_announce_hook = nullptr;
		close_log_file();
		loadctl = {};
		// One test sets a clock of its own; the next one must not inherit it.
		sl_clock_real();
	}
};

// ---- results ----

struct decoded {
	// The texts in res point into buf, and kvv holds the pairs, so the three are kept together and
	// live equally long.
	wproc_result res;
	struct kvvec kvv;
	std::string buf;
	bool ok;
	// The decoder cuts the message in place, so it gets a copy of its own and never the caller's
	// string.
	explicit decoded(const std::string &message) : buf(message) {
		ok = wproc_decode_result("w1", &buf[0], buf.size(), &res, &kvv);
	}
	~decoded() {
		// After a failed decode there are no pairs to release. The flag 0 frees the table but not
		// the texts, which belong to buf.
		if (ok)
			kvvec_destroy(&kvv, 0);
	}
};

// Puts a NUL between the pairs and none after the last, so "a=1" and "b=2" give 7 bytes. The
// terminator that the decoder needs is the one std::string keeps behind its content.
std::string msg(std::initializer_list<std::string> pairs) {
	std::string m;
	for (const std::string &p : pairs)
		m += (m.empty() ? "" : "\0"s) + p;
	return m;
}

TEST_F(Pool, EveryResultKeyLandsWhereItBelongs) {
	// Covers the known keys in one message. "outstd=out=put" shows that a pair is split at its
	// first equals sign. The type and runtime keys have no check of their own but must not be
	// logged as odd.
	decoded d(msg({"job_id=7",        "type=0",           "command=/bin/x -a", "timeout=30",
		       "wait_status=512", "start=100.250000", "stop=101,5",        "outstd=out=put",
		       "outerr=err",      "exited_ok=1",      "runtime=9.9",       "ru_utime=1.000002",
		       "ru_stime=0.5",    "ru_minflt=11",     "ru_majflt=12",      "ru_nswap=13",
		       "ru_inblock=14",   "ru_oublock=15",    "ru_msgsnd=16",      "ru_msgrcv=17",
		       "ru_nsignals=18",  "ru_nvcsw=19",      "ru_nivcsw=20"}));
	ASSERT_TRUE(d.ok);
	const wproc_result &r = d.res;
	EXPECT_EQ(7u, r.job_id);
	EXPECT_STREQ("/bin/x -a", r.command);
	EXPECT_EQ(30, r.timeout);
	EXPECT_EQ(512, r.wait_status);
	EXPECT_EQ(100, r.start.tv_sec);
	EXPECT_EQ(250000, r.start.tv_usec);
	EXPECT_EQ(101, r.stop.tv_sec);
	// The digits after the separator are taken as a count of microseconds, not as a decimal
	// fraction: "101,5" is 101 s and 5 us. Senders therefore have to write all six digits, as in
	// "100.250000".
	EXPECT_EQ(5, r.stop.tv_usec);
	EXPECT_STREQ("out=put", r.outstd);
	EXPECT_STREQ("err", r.outerr);
	EXPECT_EQ(1, r.exited_ok);
	EXPECT_EQ(1, r.rusage.ru_utime.tv_sec);
	EXPECT_EQ(2, r.rusage.ru_utime.tv_usec);
	EXPECT_EQ(5, r.rusage.ru_stime.tv_usec);
	const long want[] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
	const long got[] = {r.rusage.ru_minflt,  r.rusage.ru_majflt, r.rusage.ru_nswap,  r.rusage.ru_inblock,
			    r.rusage.ru_oublock, r.rusage.ru_msgsnd, r.rusage.ru_msgrcv, r.rusage.ru_nsignals,
			    r.rusage.ru_nvcsw,   r.rusage.ru_nivcsw};
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(want[i], got[i]) << i;
	EXPECT_STREQ("w1", r.source);
	EXPECT_EQ(0, r.error_code);
	EXPECT_EQ(nullptr, r.error_msg);
	EXPECT_EQ(0, logged("result variable"));
}

TEST_F(Pool, ErrorsClearExitedOkAndOddKeysAreLogged) {
	// exited_ok=1 comes first on purpose: the error code after it has to win.
	decoded d(msg({"exited_ok=1", "error_code=62", "start=x", "ru_maxrss=5", "bogus=1"}));
	ASSERT_TRUE(d.ok);
	// The largest unsigned value stands for a missing id. A default of 0 would be mistaken for the
	// first job of a worker.
	EXPECT_EQ((unsigned int)-1, d.res.job_id);  // none given
	EXPECT_EQ(0, d.res.exited_ok);
	EXPECT_EQ(62, d.res.error_code);
	EXPECT_EQ(0, d.res.start.tv_sec);
	EXPECT_EQ(1, logged("wproc: Recognized but unhandled result variable: ru_maxrss=5\n"));
	// The i in the log line is the position of the pair in the message, counted from 0.
	EXPECT_EQ(1, logged("wproc: Unrecognized result variable: (i=4) bogus=1\n"));
	decoded m(msg({"exited_ok=1", "error_msg=it broke"}));
	EXPECT_EQ(0, m.res.exited_ok);
	EXPECT_STREQ("it broke", m.res.error_msg);
	// Without an equals sign there is no pair, so the whole message is refused. The logged length
	// of 12 is that of this text.
	decoded bad("no pair here");
	EXPECT_FALSE(bad.ok);
	EXPECT_EQ(1, logged("wproc: Failed to parse key/value vector from worker response with len 12. First kv=no "
			    "pair here"));
}

// ---- choosing a worker ----

std::vector<std::string> delivered;
// A null result is noted as "(dropped)" instead of being read, so a job that ends without one
// shows up in the list too.
void keep(struct wproc_result *res, void *, int) { delivered.push_back(res ? res->source : "(dropped)"); }

TEST_F(Pool, CommandsGoToTheirPluginsPoolElseTheGeneralOneInTurn) {
	// Without a plugin key a worker is a general one; the two below are registered for plugins,
	// one by full path and one by bare names.
	test_worker g1("name=g1;pid=0"), g2("name=g2;pid=0");
	test_worker full("name=full;plugin=/opt/p/check_a"), last("name=last;plugin=check_a;plugin=check_b");
	ASSERT_TRUE(g1.registered() && g2.registered() && full.registered() && last.registered());
	EXPECT_EQ(4u, wproc_num_workers_online);
	// The general pool counts g1 and g2 only, while the online count above includes the
	// specialised workers.
	EXPECT_EQ(2u, workers.len);
	// The order matters, since the general workers take turns: g1, g2, g1. The first command would
	// also fit the bare name check_a of the other worker, but the full path is preferred.
	struct Case {
		const char *command;
		test_worker *want;
	} cases[] = {
		{"/opt/p/check_a -w 1", &full},  // the full path
		{"/usr/lib/check_a", &last},     // the last component
		{"check_b", &last},              // a whole command without blanks
		{"/bin/echo check_a", &g1},      // only the program part counts
		{"echo x", &g2},                 // round robin
		{"echo y", &g1},
	};
	for (const Case &c : cases) {
		// Workers keep the jobs of earlier cases, so the test looks for one more than before.
		size_t before = c.want->jobs().size();
		ASSERT_EQ(0, wproc_run_callback((char *)c.command, 5, keep, nullptr, nullptr)) << c.command;
		ASSERT_EQ(before + 1, c.want->jobs().size()) << c.command;
		EXPECT_EQ(c.command, c.want->jobs().back().command);
		EXPECT_EQ(5, c.want->jobs().back().timeout);
	}
	// Specialised workers never took a general job.
	EXPECT_EQ(1u, full.jobs().size());
	EXPECT_EQ(2u, last.jobs().size());
	// None of the six jobs is answered here, so all of them still count as running.
	EXPECT_EQ(6u, loadctl.jobs_running);
	EXPECT_EQ(2, g1.record()->jobs_running);
	EXPECT_EQ(0, workers_alive());  // pid 0 is no process
}

TEST_F(Pool, WithoutAWorkerNothingIsSentAndNoCallbackRuns) {
	delivered.clear();
	EXPECT_EQ(-2, wproc_run_callback((char *)"echo", 5, keep, nullptr, nullptr));
	// A worker that is online but meant for another plugin is no fallback: the command still finds
	// nobody.
	test_worker only_b("name=b;plugin=check_b");
	EXPECT_EQ(-2, wproc_run_callback((char *)"echo", 5, keep, nullptr, nullptr));
	// With a negative return the callback is not run, so the caller still owns the data it passed.
	EXPECT_TRUE(delivered.empty());
	EXPECT_EQ(0u, loadctl.jobs_running);
}

TEST_F(Pool, AResultFinishesItsJobAndAnUnknownIdIsLogged) {
	test_worker w("name=w;pid=0");
	delivered.clear();
	ASSERT_EQ(0, wproc_run_callback((char *)"echo", 5, keep, nullptr, nullptr));
	// Three messages arrive in one write: the result of job 0, a result for an id that was never
	// given out, and a log line. The handler has to split them at the delimiter and go on after
	// the unknown id.
	std::string answers = msg({"job_id=0", "wait_status=0", "exited_ok=1"}) +
			      std::string(MSG_DELIM, MSG_DELIM_LEN) + msg({"job_id=9", "wait_status=0"}) +
			      std::string(MSG_DELIM, MSG_DELIM_LEN) + "log=hello there" +
			      std::string(MSG_DELIM, MSG_DELIM_LEN);
	ASSERT_EQ((ssize_t)answers.size(), write(w.test_end(), answers.data(), answers.size()));
	// Called directly, as the broker would when the socket has input.
	handle_worker_result(w.engine_end(), 0, w.record());
	EXPECT_EQ(std::vector<std::string>{"w"}, delivered);
	EXPECT_EQ(1, logged("wproc: Job with id '9' doesn't exist on w.\n"));
	EXPECT_EQ(1, logged("wproc: w: hello there\n"));
	EXPECT_EQ(0u, loadctl.jobs_running);
	EXPECT_EQ(0, w.record()->jobs_running);
	// The running count drops with the result, while the started count is a total and stays.
	EXPECT_EQ(1, w.record()->jobs_started);
}

// A job message the socket takes only in part keeps its rest for later, so the worker's
// stream stays whole; one the socket takes none of is refused without its callback.
TEST_F(Pool, AChokedSocketNeitherTearsAMessageNorRunsACallbackTwice) {
	test_worker w("name=slow;pid=0");
	// The kernel may adjust this size, but it stays far below the 200000 bytes of the command, so
	// the first send can only be partial.
	int small = 4096;
	ASSERT_EQ(0, setsockopt(w.engine_end(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)));
	delivered.clear();
	std::string long_command = "echo " + std::string(200000, 'a');
	ASSERT_EQ(0, wproc_run_callback(&long_command[0], 5, keep, nullptr, nullptr));
	// The part that was not sent waits here; the job itself counts as accepted.
	ASSERT_NE(nullptr, w.record()->outbuf);
	// While a rest is waiting, a new message would land in the middle of the old one, so it is
	// refused whole.
	EXPECT_EQ(-2, wproc_run_callback((char *)"echo second", 5, keep, nullptr, nullptr));
	EXPECT_EQ(1, logged("wproc: 'slow' seems to be choked."));
	EXPECT_TRUE(delivered.empty());  // the refused job's caller still owns its data
	EXPECT_EQ(1u, loadctl.jobs_running);
	// The worker reads; each time it answers something the rest follows.
	std::string nudge = "log=reading" + std::string(MSG_DELIM, MSG_DELIM_LEN);
	// Looking at the jobs empties the worker's end, which makes room, and handling an answer sends
	// more of the rest. The bound of 1000 rounds ends the loop should the message never get
	// through.
	for (int round = 0; round < 1000 && w.jobs().empty(); round++) {
		ASSERT_EQ((ssize_t)nudge.size(), write(w.test_end(), nudge.data(), nudge.size()));
		handle_worker_result(w.engine_end(), 0, w.record());
	}
	ASSERT_EQ(1u, w.jobs().size());
	EXPECT_EQ(long_command, w.jobs()[0].command);
	// Once the rest is out the buffer is gone, and the next job is taken again.
	EXPECT_EQ(nullptr, w.record()->outbuf);
	ASSERT_EQ(0, wproc_run_callback((char *)"echo third", 5, keep, nullptr, nullptr));
	ASSERT_EQ(2u, w.jobs().size());
	EXPECT_EQ("echo third", w.jobs()[1].command);
}

TEST_F(Pool, RegistrationTextsAndFewerWorkersThanThePool) {
	test_worker w("name=w;pid=0");
	// Finds the registered handler by name and calls it without the socket, so the return codes
	// can be checked directly.
	for (struct query_handler *qh = qhandlers; qh; qh = qh->next_qh) {
		if (strcmp(qh->name, "wproc") != 0)
			continue;
		// A writable array and not a literal, since the handler takes its text as a modifiable
		// buffer.
		char bad[] = "register ;;=x";
		EXPECT_EQ(500, qh->handler(w.test_end(), bad, (unsigned int)strlen(bad)));
		char unknown[] = "frobnicate";
		EXPECT_EQ(400, qh->handler(w.test_end(), unknown, (unsigned int)strlen(unknown)));
	}
	EXPECT_EQ(1, logged("wproc: Failed to parse registration request\n"));
	EXPECT_EQ(1, logged("wproc: Registry request: name=w;pid=0\n"));
	test_worker w2("name=w2;pid=0");
	// Two workers are already registered, and the pool is not shrunk to one: the call fails.
	EXPECT_EQ(-1, init_workers(1));
	// max_jobs 0 is half the usable descriptors less 50
	EXPECT_EQ(iobroker_max_usable_fds() / 2 - 50, w.record()->max_jobs);
}

// ---- the worker side ----

TEST(WorkerSide, OnlyAProgramPathInPlainWordsRunsWithoutTheShell) {
	// The first word must contain a slash, and no character that means something to the shell may
	// occur anywhere, not even an equals sign in an argument. Blanks and tabs separate words, also
	// at both ends. When nothing is left, the command goes to the shell.
	struct Case {
		const char *command;
		std::vector<std::string> words; /* empty: through the shell */
	} cases[] = {
		{"/usr/lib/plugins/check_x -H host -w 5", {"/usr/lib/plugins/check_x", "-H", "host", "-w", "5"}},
		{"  ./check_y\t-v  ", {"./check_y", "-v"}},
		{"check_x -H host", {}},  // found through PATH by the shell
		{"exit 2", {}},           // a builtin
		{"/bin/echo $HOME", {}},
		{"/bin/x 'a b'", {}},
		{"/bin/x a;b", {}},
		{"/bin/x a\nb", {}},
		{"/bin/x a=b", {}},
		{"", {}},
		{"   ", {}},
	};
	for (const Case &c : cases) {
		// The splitter cuts the string in place and the words point into it, so the copy must
		// outlive argv.
		std::string cmd = c.command;
		// One slot more than the 15 words allowed leaves room for the null pointer that ends the
		// list and the loop below.
		char *argv[16];
		bool direct = worker_split_simple_command(&cmd[0], argv, 15);
		EXPECT_EQ(!c.words.empty(), direct) << c.command;
		if (!direct)
			continue;
		std::vector<std::string> got;
		for (int i = 0; argv[i]; i++)
			got.push_back(argv[i]);
		EXPECT_EQ(c.words, got) << c.command;
	}
}

TEST(WorkerSide, AJobMessageGivesItsIdTimeoutCommandAndEnvironment) {
	// Two of the env entries are malformed: "=bad" has an empty name and "nothing" has no equals
	// sign. They are dropped without failing the job.
	std::string m = msg({"job_id=12", "type=0", "command=/bin/x a=b", "timeout=30", "env=ZURIZE_A=1", "env==bad",
			     "env=nothing"});
	worker_job_request req;
	ASSERT_TRUE(worker_parse_job(&m[0], m.size(), &req));
	EXPECT_TRUE(req.has_job_id);
	EXPECT_EQ(12u, req.job_id);
	EXPECT_EQ(30u, req.timeout);
	// The command keeps its own equals sign, because only the first one of the pair separates.
	EXPECT_STREQ("/bin/x a=b", req.command);
	EXPECT_EQ(std::vector<std::string>{"ZURIZE_A=1"}, req.env);
	std::string bad = "no pairs";
	EXPECT_FALSE(worker_parse_job(&bad[0], bad.size(), &req));
}

// ---- load control ----

TEST_F(Pool, LoadControlOptions) {
	// The cases run in this order on one load control, so each builds on the values left by the
	// one before. The limit is held between minimum and maximum: 50 becomes 20, and 1 becomes 10.
	// In the first case the maximum of 5 is raised to the minimum of 10.
	struct Case {
		const char *options;
		int result;
		unsigned int jobs_min, jobs_max, jobs_limit, options_bits;
	} cases[] = {
		{"jobs_min=10;jobs_max=5", 0, 10, 10, 10, 0},
		{"jobs_max=20;jobs_limit=50", 0, 10, 20, 20, 0},
		{"jobs_limit=1", 0, 10, 20, 10, 0},
		{"enabled=1;backoff_limit=2.5;rampup_limit=0.5;backoff_change=3;rampup_change=2;check_interval=60", 0,
		 10, 20, 10, LOADCTL_ENABLED},
		{"jobs_max=30;nonsense=4;jobs_min=1", 400, 10, 30, 10, LOADCTL_ENABLED},  // applied up to the bad key
		{"enabled=0", 0, 10, 30, 10, 0},
	};
	for (const Case &c : cases) {
		// The parser works on a writable buffer, so the literal is copied first.
		std::string text = c.options;
		EXPECT_EQ(c.result, set_loadctl_options(&text[0], (unsigned int)text.size())) << c.options;
		EXPECT_EQ(c.jobs_min, loadctl.jobs_min) << c.options;
		EXPECT_EQ(c.jobs_max, loadctl.jobs_max) << c.options;
		EXPECT_EQ(c.jobs_limit, loadctl.jobs_limit) << c.options;
		EXPECT_EQ(c.options_bits, loadctl.options) << c.options;
	}
	// 2.5 and 0.5 are exact in binary, so comparing floats for equality is sound here.
	EXPECT_EQ(2.5f, loadctl.backoff_limit);
	EXPECT_EQ(0.5f, loadctl.rampup_limit);
	EXPECT_EQ(3u, loadctl.backoff_change);
	EXPECT_EQ(2u, loadctl.rampup_change);
	EXPECT_EQ(60, loadctl.check_interval);
	EXPECT_EQ(1, logged("Error: Bad loadctl option; nonsense = 4\n"));
}

TEST_F(Pool, EnablingWithoutAnyJobLimitIsRefused) {
	std::string text = "enabled=1";
	EXPECT_EQ(400, set_loadctl_options(&text[0], (unsigned int)text.size()));
	EXPECT_EQ(0u, loadctl.options);
	// The text sets both limits to 0 and switches on. Unlike a text with an unknown key, whose
	// earlier options stay applied, this one is rolled back to the 8 set below.
	text = "jobs_max=0;enabled=1;jobs_limit=0";
	loadctl.jobs_max = loadctl.jobs_limit = 8;
	EXPECT_EQ(400, set_loadctl_options(&text[0], (unsigned int)text.size()));
	EXPECT_EQ(8u, loadctl.jobs_max);  // nothing of a refused text stays
	EXPECT_EQ(0u, loadctl.options);
	loadctl = {};
	// The test for a limit looks at the outcome of the whole text, so enabled may come before the
	// limits. The minimum of 2 lifts the limit from 0 to 2, which is enough.
	text = "enabled=1;jobs_min=2";
	EXPECT_EQ(0, set_loadctl_options(&text[0], (unsigned int)text.size()));
	EXPECT_EQ((unsigned int)LOADCTL_ENABLED, loadctl.options);
	EXPECT_EQ(2u, loadctl.jobs_limit);
}

TEST_F(Pool, HighLoadLowersTheLimitOncePerIntervalNeverBelowTheMinimum) {
	// A settable clock makes the interval exact. The last check is still 0, so the first call
	// below is due at once.
	sl_clock_set(1000000, 0);
	struct load_control lc = {};
	lc.options = LOADCTL_ENABLED;
	lc.check_interval = 60;
	lc.backoff_limit = -1;  // any load is above it
	// Kept below the backoff limit, so that a load above both counts as too high and not as room
	// for more.
	lc.rampup_limit = -2;
	lc.backoff_change = 4;
	lc.jobs_min = 3;
	lc.jobs_max = 20;
	lc.jobs_limit = 10;
	lc.jobs_running = 5;
	EXPECT_EQ(1, wproc_can_spawn(&lc));  // 10 -> 6
	EXPECT_EQ(6u, lc.jobs_limit);
	EXPECT_EQ(1, logged("Warning: loadctl.jobs_limit changed from 10 to 6\n"));
	sl_clock_advance(59 * 1000000LL);
	EXPECT_EQ(1, wproc_can_spawn(&lc));  // within the interval: unchanged
	EXPECT_EQ(6u, lc.jobs_limit);
	// Exactly 60 seconds after the last change, which is enough for the next check.
	sl_clock_advance(1000000LL);
	EXPECT_EQ(0, wproc_can_spawn(&lc));  // 6 - 4 is below 3: 3, and 5 jobs run
	EXPECT_EQ(3u, lc.jobs_limit);
	EXPECT_EQ(1, logged("Warning: Tried to set jobs_limit to 2, below jobs_min (3)\n"));
	// Now the load is surely below both limits, so the next check raises the limit: 3 + 5 = 8,
	// still under the maximum of 20, and the 5 running jobs fit again.
	lc.backoff_limit = 1000;
	lc.rampup_limit = 999;
	lc.rampup_change = 5;
	sl_clock_advance(60 * 1000000LL);
	EXPECT_EQ(1, wproc_can_spawn(&lc));
	EXPECT_EQ(8u, lc.jobs_limit);
	EXPECT_EQ(1, logged("wproc: loadctl.jobs_limit changed from 3 to 8\n"));
	lc.options = 0;
	lc.jobs_running = 100;
	EXPECT_EQ(1, wproc_can_spawn(&lc));  // off: always
}

TEST_F(Pool, ReapingWaitsForInputInsteadOfSpinning) {
	int sv[2];
	ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
	// Static, because a lambda passed as a plain function pointer cannot capture a local variable.
	static int calls;
	calls = 0;
	// Reads one byte per call, so the number of calls equals the bytes taken and what is left
	// stays readable.
	ASSERT_EQ(0, iobroker_register(zurize_iobs, sv[0], nullptr, [](int fd, int, void *) {
			  char c;
			  calls += read(fd, &c, 1) == 1;
			  return 0;
		  }));
	// No input: the time passes waiting, not polling in a loop (which would burn it as CPU time).
	struct timeval before, after;
	struct rusage cpu_before, cpu_after;
	getrusage(RUSAGE_SELF, &cpu_before);
	sl_gettimeofday(&before);
	wproc_reap(5, 1200);
	sl_gettimeofday(&after);
	getrusage(RUSAGE_SELF, &cpu_after);
	// Ten milliseconds less than asked for, as tolerance for rounding.
	EXPECT_GE((after.tv_sec - before.tv_sec) * 1000 + (after.tv_usec - before.tv_usec) / 1000, 1190);
	auto cpu_ms = [](const struct rusage &r) {
		return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 +
		       (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
	};
	// A loop that polls without waiting would use nearly the whole 1200 ms as CPU time.
	EXPECT_LT(cpu_ms(cpu_after) - cpu_ms(cpu_before), 300);
	EXPECT_EQ(0, calls);
	// Input: it stops as soon as the jobs are used up.
	ASSERT_EQ(2, write(sv[1], "ab", 2));
	wproc_reap(1, 60000);
	EXPECT_EQ(1, calls);
	// The registered end is closed through the broker, which also forgets it; the other end was
	// never registered.
	iobroker_close(zurize_iobs, sv[0]);
	close(sv[1]);
}

}  // namespace
