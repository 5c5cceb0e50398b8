// The core log writers, through their real files in a temporary folder.
#include <sentrel/logging.h>

#include <sentrel/clock.h>

#include "log_testing.h"

namespace {

// One row of the mask table: a message type, the settings it is logged under, and the destinations
// expected to receive it.
struct mask_case {
	unsigned long type;
	unsigned long logging_mask;
	unsigned long syslog_mask;
	int syslog_on;
	bool in_main_log;
	bool in_syslog;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as the struct.
void PrintTo(const mask_case &c, std::ostream *os) {
	*os << "type " << c.type << " main mask " << c.logging_mask << " syslog mask " << c.syslog_mask;
}

class LogMasks : public Logging, public ::testing::WithParamInterface<mask_case> {};

// A line goes to a destination when its type shares at least one bit with that destination's mask.
// write_to_log and write_to_syslog test their masks separately, so neither result decides the
// other; syslog also needs use_syslog.
TEST_P(LogMasks, EachDestinationHasItsOwnMask) {
	const mask_case &c = GetParam();
	logging_options = c.logging_mask;
	syslog_options = c.syslog_mask;
	use_syslog = c.syslog_on;
	sl_log(c.type, "message %d", 7);
	EXPECT_EQ(main_log().find("message 7") != std::string::npos, c.in_main_log);
	EXPECT_EQ(syslog_lines.size(), c.in_syslog ? 1u : 0u);
	// Only lines that reach the main log are announced to broker modules.
	EXPECT_EQ(announced.size(), c.in_main_log ? 1u : 0u);
}

// The fourth row has a two-bit type whose bits are split between the masks: one shared bit is
// enough, so both destinations get the line. The last row uses type 256, which has no bit in
// NSLOG_ALL_NAMED_TYPES and is therefore dropped by both.
INSTANTIATE_TEST_SUITE_P(
	Table, LogMasks,
	::testing::Values(mask_case{NSLOG_RUNTIME_ERROR, 0, NSLOG_ALL_NAMED_TYPES, TRUE, false, true},
			  mask_case{NSLOG_RUNTIME_ERROR, NSLOG_ALL_NAMED_TYPES, NSLOG_ALL_NAMED_TYPES, FALSE, true,
				    false},
			  mask_case{NSLOG_INFO_MESSAGE, NSLOG_INFO_MESSAGE, NSLOG_RUNTIME_ERROR, TRUE, true, false},
			  mask_case{NSLOG_INFO_MESSAGE | NSLOG_RUNTIME_ERROR, NSLOG_RUNTIME_ERROR, NSLOG_INFO_MESSAGE,
				    TRUE, true, true},
			  mask_case{256, NSLOG_ALL_NAMED_TYPES, NSLOG_ALL_NAMED_TYPES, TRUE, false, false}));

// The text is cleaned in two steps on one buffer: write_to_logs_and_console cuts the three line
// feeds, then write_to_log strips the leading blanks and the tab in place. Syslog and the console
// see the stripped text because they run after write_to_log; changing that order would change what
// they get. The double space inside the text stays.
TEST_F(Logging, TrailingNewlinesAndOuterBlanksAreRemovedEverywhere) {
	daemon_mode = FALSE;
	testing::internal::CaptureStdout();
	sl_log(NSLOG_INFO_MESSAGE, "  two  words\t\n\n\n");
	std::string console = testing::internal::GetCapturedStdout();
	EXPECT_EQ(console, "two  words\n");
	ASSERT_EQ(syslog_lines.size(), 1u);
	EXPECT_EQ(syslog_lines[0].text, "two  words");
	std::string text = main_log();
	ASSERT_FALSE(text.empty());
	EXPECT_EQ(text.back(), '\n');
	// is_stamped gets the line without its final line feed, which the check above has just
	// confirmed.
	EXPECT_TRUE(is_stamped(text.substr(0, text.size() - 1), "two  words")) << text;
	ASSERT_EQ(announced.size(), 1u);
	EXPECT_EQ(announced[0].text, "two  words");
	EXPECT_EQ(announced[0].type, (unsigned long)NSLOG_INFO_MESSAGE);
}

// log_with_display drops a text that formats to nothing before any writer is called. The log is
// opened on first write, so the file must not even exist afterwards.
TEST_F(Logging, EmptyMessageGoesNowhere) {
	daemon_mode = FALSE;
	testing::internal::CaptureStdout();
	sl_log(NSLOG_INFO_MESSAGE, "%s", "");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(access(log_path.c_str(), F_OK), -1);
	EXPECT_TRUE(syslog_lines.empty());
	EXPECT_TRUE(announced.empty());
}

struct console_case {
	int daemon;
	int verifying;
	int scheduling_test;
	unsigned long type;
	bool on_console;
	// One flag serves both logs, because logs_suppressed() gates write_to_log and write_to_syslog
	// alike.
	bool in_logs;
};
void PrintTo(const console_case &c, std::ostream *os) {
	*os << "daemon " << c.daemon << " verify " << c.verifying << " sched " << c.scheduling_test;
}

class Console : public Logging, public ::testing::WithParamInterface<console_case> {};

// daemon_mode silences only the console, while verify_config and test_scheduling silence only the
// logs, apart from the one warning type that a scheduling test also keeps off the console.
TEST_P(Console, RunModesDecideWhereTextGoes) {
	const console_case &c = GetParam();
	daemon_mode = c.daemon;
	verify_config = c.verifying;
	test_scheduling = c.scheduling_test;
	testing::internal::CaptureStdout();
	sl_log(c.type, "mode text");
	std::string console = testing::internal::GetCapturedStdout();
	// The whole captured output is compared, so a stray warning about the log file would count as
	// a mismatch too.
	EXPECT_EQ(console == "mode text\n", c.on_console) << console;
	EXPECT_EQ(main_log().find("mode text") != std::string::npos, c.in_logs);
	EXPECT_EQ(!syslog_lines.empty(), c.in_logs);
}

INSTANTIATE_TEST_SUITE_P(Table, Console,
			 ::testing::Values(console_case{FALSE, FALSE, FALSE, NSLOG_INFO_MESSAGE, true, true},
					   console_case{TRUE, FALSE, FALSE, NSLOG_INFO_MESSAGE, false, true},
					   console_case{FALSE, TRUE, FALSE, NSLOG_CONFIG_ERROR, true, false},
					   console_case{FALSE, FALSE, TRUE, NSLOG_VERIFICATION_WARNING, false, false},
					   console_case{FALSE, FALSE, TRUE, NSLOG_VERIFICATION_ERROR, true, false},
					   // Only a message of exactly that one type is kept off the console.
					   console_case{FALSE, FALSE, TRUE,
							NSLOG_VERIFICATION_WARNING | NSLOG_CONFIG_WARNING, true,
							false}));

TEST_F(Logging, LogitDisplayFlagKeepsTextOffTheConsole) {
	daemon_mode = FALSE;
	testing::internal::CaptureStdout();
	logit(NSLOG_INFO_MESSAGE, FALSE, "quiet %s", "line");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_NE(main_log().find("quiet line"), std::string::npos);
}

// A failed open leaves log_fp null, so the next line tries again and warns again. Each warning
// precedes its message because write_to_log runs before the console print. write_to_log returns
// ERROR before it reaches announce(), so broker modules hear nothing.
TEST_F(Logging, UnopenableLogWarnsOnEachAttemptAndSyslogStillGetsTheLine) {
	free(log_file);
	// The new path takes effect only while log_fp is null; an open stream would be reused whatever
	// log_file says.
	log_file = strdup((dir + "/missing/sentrel.log").c_str());
	daemon_mode = FALSE;
	testing::internal::CaptureStdout();
	sl_log(NSLOG_INFO_MESSAGE, "first");
	sl_log(NSLOG_INFO_MESSAGE, "second");
	std::string console = testing::internal::GetCapturedStdout();
	std::string warning = "Warning: Cannot open log file '" + dir + "/missing/sentrel.log' for writing\n";
	EXPECT_EQ(console, warning + "first\n" + warning + "second\n");
	EXPECT_EQ(syslog_lines.size(), 2u);
	EXPECT_TRUE(announced.empty());
	// An array rather than a literal, since write_to_log trims its argument in place.
	char text[] = "direct";
	EXPECT_EQ(write_to_log(text, NSLOG_INFO_MESSAGE, nullptr), ERROR);
	EXPECT_EQ(write_to_log(nullptr, NSLOG_INFO_MESSAGE, nullptr), ERROR);
	EXPECT_EQ(write_to_syslog(nullptr, NSLOG_INFO_MESSAGE), ERROR);
}

TEST_F(Logging, GivenTimestampStampsTheLine) {
	time_t when = 1234567890;
	char text[] = "stamped";
	ASSERT_EQ(write_to_log(text, NSLOG_PROCESS_INFO, &when), OK);
	EXPECT_EQ(main_log(), "[1234567890] stamped\n");
	ASSERT_EQ(announced.size(), 1u);
	EXPECT_EQ(announced[0].when, when);
}

// The engine's clock stamps the lines, so a run on the virtual clock logs its own times.
TEST_F(Logging, UnstampedLinesTakeTheEnginesClock) {
	// With a null timestamp, write_to_log asks sl_time(), which follows the clock set here.
	sl_clock_set(1111111111, 0);
	char text[] = "virtual";
	int result = write_to_log(text, NSLOG_PROCESS_INFO, nullptr);
	// The real clock comes back before the first assertion, because a failing ASSERT leaves the
	// test at once and would skip the reset.
	sl_clock_real();
	ASSERT_EQ(result, OK);
	EXPECT_EQ(main_log(), "[1111111111] virtual\n");
}

struct debug_case {
	int debug_level;
	int debug_verbosity;
	int level;
	int verbosity;
	bool written;
};
void PrintTo(const debug_case &c, std::ostream *os) {
	*os << "debug_level " << c.debug_level << " level " << c.level << " verbosity " << c.verbosity;
}

class DebugLevels : public Logging, public ::testing::WithParamInterface<debug_case> {};

// An entry must pass two filters: its level shares a bit with debug_level, or debug_level is
// DEBUGL_ALL, and its verbosity is not above debug_verbosity.
TEST_P(DebugLevels, LevelMaskAndVerbosityFilter) {
	const debug_case &c = GetParam();
	// The level has to be set before the open: at DEBUGL_NONE open_debug_log returns OK without
	// opening anything.
	debug_level = c.debug_level;
	debug_verbosity = c.debug_verbosity;
	ASSERT_EQ(open_debug_log(), OK);
	log_debug_info(c.level, c.verbosity, "entry %s\n", "point");
	close_debug_log();
	std::string text = slurp(debug_path);
	EXPECT_EQ(text.find("entry point") != std::string::npos, c.written) << text;
}

// The fourth row fails on verbosity alone, 2 against a limit of 1. The last passes at exactly the
// limit, 2 against 2, with a level that is one of two enabled bits.
INSTANTIATE_TEST_SUITE_P(Table, DebugLevels,
			 ::testing::Values(debug_case{DEBUGL_CONFIG, 1, DEBUGL_CHECKS, 0, false},
					   debug_case{DEBUGL_CONFIG, 1, DEBUGL_CONFIG, 0, true},
					   debug_case{DEBUGL_ALL, 1, DEBUGL_SCHEDULING, 1, true},
					   debug_case{DEBUGL_ALL, 1, DEBUGL_FUNCTIONS, 2, false},
					   debug_case{DEBUGL_CHECKS | DEBUGL_EVENTS, 2, DEBUGL_EVENTS, 2, true}));

TEST_F(Logging, DebugLinePrefix) {
	debug_level = DEBUGL_ALL;
	ASSERT_EQ(open_debug_log(), OK);
	ASSERT_EQ(log_debug_info(DEBUGL_EVENTS, 1, "add_event()\n"), OK);
	close_debug_log();
	std::string text = slurp(debug_path);
	long sec = 0, usec_digits_end = 0, usec_start = 0, rest = 0;
	// The %ln fields store offsets and, like the suppressed %*6d, do not count as conversions, so
	// a match returns 1. The two offsets around the microseconds must lie 6 apart, which shows the
	// zero padding: 42 is written as 000042.
	ASSERT_EQ(sscanf(text.c_str(), "[%ld.%ln%*6d%ln] %ln", &sec, &usec_start, &usec_digits_end, &rest), 1) << text;
	EXPECT_EQ(usec_digits_end - usec_start, 6) << text;
	EXPECT_GT(sec, 0);
	EXPECT_EQ(text.substr(rest), "[008.1] [pid=" + std::to_string(getpid()) + "] add_event()\n");
}

// An enabled entry without an open stream returns ERROR, whereas opening returns OK when the level
// or the run mode means no debug log is wanted.
TEST_F(Logging, DebugWithoutStreamIsDropped) {
	debug_level = DEBUGL_ALL;
	EXPECT_EQ(log_debug_info(DEBUGL_EVENTS, 0, "nothing\n"), ERROR);
	debug_level = DEBUGL_NONE;
	EXPECT_EQ(open_debug_log(), OK);
	EXPECT_EQ(access(debug_path.c_str(), F_OK), -1);  // level 0: not even opened
	debug_level = DEBUGL_ALL;
	verify_config = TRUE;
	EXPECT_EQ(open_debug_log(), OK);
	EXPECT_EQ(access(debug_path.c_str(), F_OK), -1);
}

TEST_F(Logging, DebugLogRollsOverToOneOldGeneration) {
	debug_level = DEBUGL_ALL;
	max_debug_file_size = 200;
	ASSERT_EQ(open_debug_log(), OK);
	std::string filler(60, 'x');
	for (int i = 0; i < 3; i++)
		log_debug_info(DEBUGL_CHECKS, 0, "%d %s\n", i, filler.c_str());
	// Three lines of about 100 bytes: the second write carries the file past 200.
	struct stat st;
	ASSERT_EQ(stat((debug_path + ".old").c_str(), &st), 0);
	std::string old_text = slurp(debug_path + ".old");
	// The size is checked after the write, so the line that passes the limit stays in the old file
	// and the next one starts the new file.
	EXPECT_NE(old_text.find("] 1 x"), std::string::npos);
	std::string fresh = slurp(debug_path);
	EXPECT_NE(fresh.find("] 2 x"), std::string::npos);
	EXPECT_EQ(fresh.find("] 1 x"), std::string::npos);
	for (int i = 3; i < 6; i++)
		log_debug_info(DEBUGL_CHECKS, 0, "%d %s\n", i, filler.c_str());
	EXPECT_EQ(slurp(debug_path + ".old").find("] 1 x"), std::string::npos);  // one generation only
}

TEST_F(Logging, DebugLogRollsOnlyOncePastTheDefaultLimit) {
	debug_level = DEBUGL_ALL;
	max_debug_file_size = 1000000;
	ASSERT_EQ(open_debug_log(), OK);
	ASSERT_EQ(log_debug_info(DEBUGL_CHECKS, 0, "a\n"), OK);
	struct stat st;
	ASSERT_EQ(stat(debug_path.c_str(), &st), 0);
	// The first line is the prefix plus the two bytes of "a\n". With a prefix of 40, first is 42
	// and the filler is 999917 bytes: 42 + 40 + 999917 + 1 for the line feed makes 1000000.
	size_t first = (size_t)st.st_size;
	size_t prefix = first - 2;  // every line of this process has a prefix of this length
	// A line that brings the file to exactly the limit: not past it, no roll.
	std::string fill(1000000 - first - prefix - 1, 'f');
	ASSERT_EQ(log_debug_info(DEBUGL_CHECKS, 0, "%s\n", fill.c_str()), OK);
	ASSERT_EQ(stat(debug_path.c_str(), &st), 0);
	ASSERT_EQ(st.st_size, 1000000);
	EXPECT_EQ(access((debug_path + ".old").c_str(), F_OK), -1);
	// One more byte past the limit: that file becomes ".old" and a fresh one is open.
	ASSERT_EQ(log_debug_info(DEBUGL_CHECKS, 0, "b\n"), OK);
	ASSERT_EQ(stat((debug_path + ".old").c_str(), &st), 0);
	// The old file holds the full line that crossed the limit: its prefix and the two bytes of
	// "b\n".
	EXPECT_EQ((size_t)st.st_size, 1000000 + prefix + 2);
	ASSERT_EQ(stat(debug_path.c_str(), &st), 0);
	EXPECT_EQ(st.st_size, 0);
	ASSERT_EQ(log_debug_info(DEBUGL_CHECKS, 0, "c\n"), OK);
	EXPECT_EQ(slurp(debug_path).substr(prefix), "c\n");
}

// A limit of 0 turns the size check off. Ten lines of 501 bytes, before their prefixes, already
// exceed 5000.
TEST_F(Logging, DebugLogWithoutLimitGrows) {
	debug_level = DEBUGL_ALL;
	max_debug_file_size = 0;
	ASSERT_EQ(open_debug_log(), OK);
	std::string filler(500, 'y');
	for (int i = 0; i < 10; i++)
		log_debug_info(DEBUGL_CHECKS, 0, "%s\n", filler.c_str());
	EXPECT_EQ(access((debug_path + ".old").c_str(), F_OK), -1);
	EXPECT_GT(slurp(debug_path).size(), 5000u);
}

TEST_F(Logging, FixOwnerOpensBothLogsThroughTheirDescriptors) {
	debug_level = DEBUGL_ALL;
	// Neither log is open yet, so the call has to create both. Giving them to the user and group
	// already running the test needs no privileges.
	EXPECT_EQ(fix_log_file_owner(getuid(), getgid()), 0);
	EXPECT_EQ(access(log_path.c_str(), F_OK), 0);
	EXPECT_EQ(access(debug_path.c_str(), F_OK), 0);
	free(log_file);
	log_file = strdup((dir + "/none/x.log").c_str());
	// Without this close, the stream opened above would still be used and the bad path never
	// tried.
	close_log_file();
	EXPECT_EQ(fix_log_file_owner(getuid(), getgid()), -1);
}

// ---- other threads ----

TEST_F(Logging, LinesFromAnotherThreadAreAnnouncedOnTheCoreThread) {
	// announce() compares thread ids and queues the line when it is not on the core thread; the
	// file write itself happens at once.
	std::thread module_thread([] { sl_log(NSLOG_INFO_MESSAGE, "from module thread"); });
	module_thread.join();
	EXPECT_TRUE(announced.empty());  // written, but not yet announced
	EXPECT_NE(main_log().find("from module thread"), std::string::npos);
	log_drain_announcements();
	ASSERT_EQ(announced.size(), 1u);
	EXPECT_EQ(announced[0].text, "from module thread");
	// The next line of the core's own thread comes after the queued one.
	std::thread([] { sl_log(NSLOG_INFO_MESSAGE, "queued"); }).join();
	// On the core thread announce() drains the queue before passing on its own line, which keeps
	// "queued" ahead of "core".
	sl_log(NSLOG_INFO_MESSAGE, "core");
	ASSERT_EQ(announced.size(), 3u);
	EXPECT_EQ(announced[1].text, "queued");
	EXPECT_EQ(announced[2].text, "core");
}

TEST_F(Logging, ConcurrentWritersKeepLinesWhole) {
	const int per_thread = 2000;
	use_syslog = FALSE;  // the capture below is not meant for several threads
	auto writer = [](char tag) {
		for (int i = 0; i < per_thread; i++)
			sl_log(NSLOG_INFO_MESSAGE, "%c%05d-%s", tag, i, "payload-payload-payload");
	};
	std::thread a(writer, 'a'), b(writer, 'b');
	// The third writer runs on the core thread, so it also drains what the other two queue while
	// it logs. The announce hook therefore runs on this thread alone.
	writer('c');
	a.join();
	b.join();
	// Picks up lines queued after the core thread's last write; joining both threads first ensures
	// that nothing is added later.
	log_drain_announcements();
	std::istringstream in(main_log());
	std::string line;
	int lines = 0;
	while (std::getline(in, line)) {
		size_t close = line.find("] ");
		ASSERT_NE(close, std::string::npos) << line;
		std::string text = line.substr(close + 2);
		ASSERT_TRUE(is_stamped(line, text)) << line;
		// One tag, five digits, a hyphen and 23 payload characters make 30; text from two mixed
		// lines would break this length or the pattern below.
		ASSERT_EQ(text.size(), 30u) << line;
		ASSERT_TRUE(strchr("abc", text[0]) && text.substr(6) == "-payload-payload-payload") << line;
		lines++;
	}
	EXPECT_EQ(lines, 3 * per_thread);
	EXPECT_EQ(announced.size(), 3u * per_thread);
}

// The counters run for the whole process and are never reset by the logging code, so the test
// compares differences. The error bits are tested first, so a message with both kinds adds to
// errors only: one warning and two errors here.
TEST_F(Logging, TallyCountsWarningsAndErrors) {
	unsigned long w0, e0, w1, e1;
	log_message_tally(&w0, &e0);
	sl_log(NSLOG_CONFIG_WARNING, "w");
	sl_log(NSLOG_VERIFICATION_ERROR, "e");
	sl_log(NSLOG_RUNTIME_WARNING | NSLOG_RUNTIME_ERROR, "both: counted as an error");
	sl_log(NSLOG_INFO_MESSAGE, "neither");
	log_message_tally(&w1, &e1);
	EXPECT_EQ(w1 - w0, 1u);
	EXPECT_EQ(e1 - e0, 2u);
}

}  // namespace
