// Tests of the small process services: the growable buffer, file copy and rename (also across
// file systems), text helpers, the signal flags and the file-size reaction.
#include <sentrel/process.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/macros.h>
#include <sentrel/nebmods.h>

#include "log_testing.h"

namespace {

// Exercises process services inside the test process, using real files, raised signals and the
// core's own global variables. The file tests create their inputs with write_file and compare
// contents, modes and log messages afterwards. The signal and cleanup tests set globals such as
// sig_id, the flags, the file names and verify_config directly, call one function and look at what
// it left behind. Because those globals outlive a test, each case sets the ones it depends on and
// puts back what later code needs, such as log_file after cleanup.
void write_file(const std::string &path, const std::string &text, mode_t mode = 0644) {
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
	ASSERT_GE(fd, 0) << path;
	ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
	// open applies the umask to the mode and ignores it for an existing file; fchmod sets exactly
	// the mode asked for.
	fchmod(fd, mode);
	close(fd);
}

bool exists(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

TEST(Dbuf, GrowsToTheNextChunkMultipleStrictlyAboveTheNeededSize) {
	dbuf db;
	ASSERT_EQ(dbuf_init(&db, 1024), OK);
	EXPECT_EQ(db.buf, nullptr);
	std::string text(1024, 'x');
	// 1024 characters and the NUL need 1025 bytes, so one chunk is too small and (1025 / 1024 + 1)
	// * 1024 = 2048 bytes are allocated.
	ASSERT_EQ(dbuf_strcat(&db, text.c_str()), OK);
	EXPECT_EQ(db.allocated_size, 2048u);
	EXPECT_EQ(db.used_size, 1024u);
	// 1024 + 3 + 1 = 1028 bytes still fit into 2048, so this append must not grow the buffer.
	ASSERT_EQ(dbuf_strcat(&db, "abc"), OK);
	EXPECT_EQ(db.allocated_size, 2048u);
	EXPECT_EQ(std::string(db.buf), text + "abc");
	ASSERT_EQ(dbuf_free(&db), OK);
	EXPECT_EQ(db.buf, nullptr);
	EXPECT_EQ(db.used_size, 0u);
	EXPECT_EQ(db.allocated_size, 0u);
	EXPECT_EQ(db.chunk_size, 1024u);
}

TEST(Dbuf, AFreshBufferStartsAsAnEmptyTextAndRefusesNulls) {
	dbuf db;
	dbuf_init(&db, 8);
	// Even an empty text needs one byte for its NUL, so the first append allocates a whole chunk:
	// (1 / 8 + 1) * 8 = 8.
	ASSERT_EQ(dbuf_strcat(&db, ""), OK);
	EXPECT_EQ(db.allocated_size, 8u);
	EXPECT_STREQ(db.buf, "");
	EXPECT_EQ(dbuf_strcat(&db, nullptr), ERROR);
	EXPECT_EQ(dbuf_strcat(nullptr, "x"), ERROR);
	EXPECT_EQ(dbuf_init(nullptr, 8), ERROR);
	EXPECT_EQ(dbuf_free(nullptr), ERROR);
	dbuf_free(&db);
}

TEST(TextHelpers, VersionsEscapesAndComparisons) {
	EXPECT_STREQ(get_program_version(), "1.0.3-source");
	EXPECT_STREQ(get_program_modification_date(), "deprecated function; Use get_program_version() instead");

	struct {
		const char *in, *out;
	} cases[] = {{"", ""}, {"a\nb", "a\\nb"}, {"back\\slash", "back\\\\slash"}, {"\\\n\n", "\\\\\\n\\n"}};
	// Backslashes are doubled as well as newlines replaced, so a backslash followed by 'n' in the
	// input stays distinct from an escaped newline. The last case grows from three characters to
	// six. The caller frees the result.
	for (auto &c : cases) {
		char *got = escape_newlines(c.in);
		EXPECT_STREQ(got, c.out) << c.in;
		free(got);
	}
	EXPECT_EQ(escape_newlines(nullptr), nullptr);

	EXPECT_LT(compare_strings("a", "b"), 0);
	EXPECT_GT(compare_strings("b", "a"), 0);
	EXPECT_EQ(compare_strings("a", "a"), 0);
	EXPECT_GT(compare_strings(nullptr, "a"), 0);  // null sorts after any text
	EXPECT_LT(compare_strings("a", nullptr), 0);
}

class Files : public Logging {};

TEST_F(Files, FcopyReplacesTheDestinationWithTheWholeSource) {
	std::string src = dir + "/src", dst = dir + "/dst";
	// With the closing "end" the source has 300003 bytes, which full reads of 131072 split into
	// 131072, 131072 and 37859.
	std::string big(300000, 'q');  // more than one copy buffer
	write_file(src, big + "end");
	write_file(dst, "old contents that are longer than nothing");
	ASSERT_EQ(my_fcopy(src.c_str(), dst.c_str()), OK);
	EXPECT_EQ(slurp(dst), big + "end");
	EXPECT_EQ(my_fcopy(nullptr, dst.c_str()), ERROR);
	EXPECT_EQ(my_fcopy((dir + "/missing").c_str(), dst.c_str()), ERROR);
	EXPECT_NE(main_log().find("Error: Unable to open file '" + dir +
				  "/missing' for reading: No such file or directory"),
		  std::string::npos);
}

TEST_F(Files, RenameOnOneFileSystem) {
	std::string src = dir + "/a", dst = dir + "/b";
	write_file(src, "one");
	ASSERT_EQ(my_rename(src.c_str(), dst.c_str()), 0);
	EXPECT_FALSE(exists(src));
	EXPECT_EQ(slurp(dst), "one");
	EXPECT_EQ(my_rename(nullptr, dst.c_str()), -1);
	// The first rename already moved the source away, so this one fails with ENOENT; that is not
	// EXDEV, so no copy is tried and the error is logged directly.
	EXPECT_EQ(my_rename(src.c_str(), dst.c_str()), -1);
	EXPECT_NE(main_log().find("Error: Unable to rename file '" + src + "' to '" + dst +
				  "': No such file or directory"),
		  std::string::npos);
}

// /dev/shm is a memory file system, so a rename from there to the test folder crosses file
// systems and must copy.
class CrossDevice : public Files {
protected:
	void SetUp() override {
		Files::SetUp();
		other_dir = std::make_unique<site::testing::TempDir>("sentrel_rename", "/dev/shm");
		other = other_dir->path();
		struct stat a, b;
		ASSERT_EQ(stat(other.c_str(), &a), 0);
		ASSERT_EQ(stat(dir.c_str(), &b), 0);
		// On a single file system rename would succeed by itself and the copy path would never
		// run, so the test is skipped instead of passing without testing it.
		if (a.st_dev == b.st_dev)
			GTEST_SKIP() << "/dev/shm is on the same file system";
	}
	void TearDown() override {
		other_dir.reset();
		Files::TearDown();
	}
	std::unique_ptr<site::testing::TempDir> other_dir;
	std::string other;
};

TEST_F(CrossDevice, CopiesBesideTheDestinationAndMovesTheCopyIntoPlace) {
	std::string src = other + "/status.tmp", dst = dir + "/status.dat";
	// The source gets 0600 and the destination 0644, so the mode found at the end tells which of
	// the two files it came from.
	write_file(src, "new status\n", 0600);
	write_file(dst, "old status\n");
	// A reader that has the old file open keeps reading the old file whole: the destination is
	// replaced, not overwritten in place.
	int reader = open(dst.c_str(), O_RDONLY);
	ASSERT_GE(reader, 0);

	ASSERT_EQ(my_rename(src.c_str(), dst.c_str()), 0);
	EXPECT_FALSE(exists(src));
	EXPECT_EQ(slurp(dst), "new status\n");
	struct stat st;
	ASSERT_EQ(stat(dst.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);  // keeps the mode of the file it replaces with

	char buf[64] = {0};
	// The descriptor still refers to the old file, which lives on without a name until it is
	// closed. Its text is 11 bytes long with the newline.
	ASSERT_EQ(read(reader, buf, sizeof(buf) - 1), 11);
	EXPECT_STREQ(buf, "old status\n");
	close(reader);

	// ls -A also lists names that begin with a dot, as the temporary copy's name does. The two
	// expected files are filtered out, and wc prints 0 when nothing else remains.
	std::string leftovers = "ls -A '" + dir + "' | grep -v -e '^status.dat$' -e '^sentrel.log$' | wc -l";
	FILE *p = popen(leftovers.c_str(), "r");
	int n = -1;
	ASSERT_EQ(fscanf(p, "%d", &n), 1);
	pclose(p);
	EXPECT_EQ(n, 0) << "no temporary file is left behind";
}

TEST_F(CrossDevice, AFailedCopyLeavesTheDestinationAndTheSourceAlone) {
	std::string src = other + "/retention.tmp", dst_dir = dir + "/ro";
	ASSERT_EQ(mkdir(dst_dir.c_str(), 0755), 0);
	std::string dst = dst_dir + "/retention.dat";
	write_file(src, "new");
	write_file(dst, "old");
	// The destination folder cannot take a temporary file (a file system full of it would do
	// the same); as root only an immutable folder refuses, so make the copy fail on reading.
	ASSERT_EQ(chmod(src.c_str(), 0), 0);
	bool root = geteuid() == 0;
	if (root) {
		// root reads anything: use a source folder entry that is not a regular readable file
		ASSERT_EQ(unlink(src.c_str()), 0);
		// A directory can be opened for reading but read fails on it, so the copy breaks off after
		// the temporary file has been created.
		ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
	}
	// The error comes before the copy is renamed into place, and the source is removed only after
	// a successful copy, so both must still be there.
	EXPECT_EQ(my_rename(src.c_str(), dst.c_str()), -1);
	EXPECT_EQ(slurp(dst), "old");
	EXPECT_TRUE(exists(src));
	EXPECT_NE(main_log().find("Error: Unable to rename file '" + src + "' to '" + dst + "'"), std::string::npos);
}

TEST(Signals, TheHandlerOnlySetsFlags) {
	struct {
		int sig;
		int *flag;
	} cases[] = {{SIGHUP, &sigrestart},   {SIGINT, &sigshutdown}, {SIGQUIT, &sigshutdown}, {SIGPIPE, &sigshutdown},
		     {SIGTERM, &sigshutdown}, {SIGUSR1, &sigrotate},  {SIGXFSZ, &sigfilesize}};
	for (auto &c : cases) {
		// The flags are cleared for each signal, so that the sum below can show that exactly one
		// was set and not just that the expected one was.
		sig_id = sigshutdown = sigrestart = sigrotate = sigfilesize = 0;
		sighandler(c.sig);
		EXPECT_EQ(sig_id, c.sig);
		EXPECT_EQ(*c.flag, 1) << c.sig;
		EXPECT_EQ(sigshutdown + sigrestart + sigrotate + sigfilesize, 1) << c.sig;
	}
	sig_id = sigshutdown = sigrestart = sigrotate = sigfilesize = 0;
	// Zero and negative numbers are not signals and must leave sig_id untouched, while SIGUSR2
	// further down is recorded without raising a flag.
	sighandler(0);
	sighandler(-3);
	EXPECT_EQ(sig_id, 0);
	sighandler(SIGUSR2);
	EXPECT_EQ(sig_id, SIGUSR2);
	EXPECT_EQ(sigshutdown + sigrestart + sigrotate + sigfilesize, 0);
	sig_id = 0;
}

TEST(Signals, InstalledHandlerCatchesStopAndFileSizeSignals) {
	setup_sighandler();
	sig_id = sigshutdown = sigfilesize = 0;
	// raise returns only after the handler has run in this thread, so the flag can be checked on
	// the next line.
	raise(SIGTERM);
	EXPECT_EQ(sigshutdown, 1);
	raise(SIGXFSZ);
	EXPECT_EQ(sigfilesize, 1);
	raise(SIGPIPE);  // ignored, not fatal
	reset_sighandler();
	struct sigaction sa;
	// A null new action only queries the current one, here to see that the default is back.
	sigaction(SIGTERM, nullptr, &sa);
	EXPECT_EQ(sa.sa_handler, SIG_DFL);
	sig_id = sigshutdown = sigfilesize = 0;
}

class SignalReact : public Logging {};

TEST_F(SignalReact, LogsRestartOrShutdownOnceAndClearsTheSignal) {
	// With no signal recorded, signal_react must stay silent even though a flag is set; sig_id
	// decides whether there is anything to report.
	sig_id = 0;
	sigrestart = 1;
	signal_react();
	EXPECT_EQ(main_log(), "");

	sig_id = SIGHUP;
	signal_react();
	// The test clears the restart flag itself, so that only the shutdown flag is set when the
	// second signal is reported.
	sigrestart = 0;
	sig_id = SIGTERM;
	sigshutdown = 1;
	signal_react();
	EXPECT_EQ(sig_id, 0);
	std::string log = main_log();
	EXPECT_NE(log.find("] Caught 'Hangup', restarting..."), std::string::npos) << log;
	EXPECT_NE(log.find("] Caught 'Terminated', shutting down..."), std::string::npos) << log;
	sigshutdown = 0;
}

TEST_F(SignalReact, FileSizeSignalNamesTheFileNearTheLimitAndLaterStopsAreStillReported) {
	std::string big = dir + "/status.dat";
	write_file(big, std::string(4096, 's'));
	free(status_file);
	status_file = strdup(big.c_str());

	struct rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
	struct rlimit low = saved;
	// Only the soft limit is lowered; it can be raised again up to the unchanged hard limit
	// without privileges.
	low.rlim_cur = 5000;  // 4096 + 1024 exceeds it
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
	sig_id = SIGXFSZ;
	sigfilesize = 1;
	signal_react();
	// The limit applies to the whole process, so it is restored before the checks that could leave
	// the test early.
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
	EXPECT_EQ(sigfilesize, 0);

	std::string log = main_log();
	EXPECT_NE(log.find("Size of file '" + big +
			   "' (4096) exceeds (or nearly exceeds) size imposed by resource limits (5000). Consider "
			   "increasing limits with ulimit(1)."),
		  std::string::npos)
		<< log;

	// Within 300 seconds the reaction stays silent; a stop signal is reported as one.
	sig_id = SIGXFSZ;
	handle_sigxfsz();
	sig_id = SIGTERM;
	sigshutdown = 1;
	signal_react();
	log = main_log();
	// The inner find locates the first message and the outer one searches from just behind its
	// start, so npos means there was no second message.
	EXPECT_EQ(log.find("Size of file", log.find("Size of file") + 1), std::string::npos);
	EXPECT_NE(log.find("Caught 'Terminated', shutting down..."), std::string::npos) << log;
	sigshutdown = 0;
	free(status_file);
	status_file = nullptr;
}

TEST_F(SignalReact, FileSizeSignalWithinTheLimitsNamesTheLargestFileOrNone) {
	// Past the quiet time of an earlier reaction.
	sl_clock_set(time(nullptr) + 1000, 0);
	std::string small = dir + "/retention.dat", big = dir + "/status.dat";
	write_file(small, "r");
	write_file(big, std::string(4096, 's'));
	free(status_file);
	status_file = strdup(big.c_str());
	free(retention_file);
	retention_file = strdup(small.c_str());
	free(debug_file);
	debug_file = strdup((dir + "/missing.debug").c_str());
	// The debug file does not exist. Its failed lookup is logged but must not stop the others from
	// being compared, where 4096 bytes beat the single byte of the retention file.
	handle_sigxfsz();
	std::string log = main_log();
	EXPECT_NE(log.find("Unable to determine status of file " + dir + "/missing.debug: No such file or directory"),
		  std::string::npos)
		<< log;
	EXPECT_NE(log.find("SIGXFSZ received because a file's size may have exceeded the file size limits of the "
			   "filesystem. The largest file checked, '" +
			   big + "', has a size of 4096 bytes"),
		  std::string::npos)
		<< log;

	// Neither outcome starts the quiet time; with nothing to look at the file stays unknown.
	for (char **path : {&status_file, &retention_file, &debug_file, &log_file}) {
		// log_file keeps its value because the lines after the loop still read it; the other names
		// are freed and set to null, so they offer no file to check.
		if (path != &log_file) {
			free(*path);
			*path = nullptr;
		}
	}
	std::string keep_log = log_file;
	write_file(keep_log, "");  // the main log itself is looked at too: keep it empty
	close_log_file();
	handle_sigxfsz();
	// The only file left to look at is the empty log, and a size of 0 is not enough for it to be
	// named as the largest.
	EXPECT_NE(main_log().find("SIGXFSZ received but unable to determine which file may have caused it."),
		  std::string::npos)
		<< main_log();
	// Returns to the real clock, so the shift of 1000 seconds does not reach later tests.
	sl_clock_real();
}

class Cleanup : public Logging {};

TEST_F(Cleanup, ReleasesTheCoresMemoryAndClosesTheLog) {
	struct {
		int shutdown, verifying;
	} cases[] = {{1, 0}, {0, 0}, {1, 1}};
	// The cases stand for a shutdown, a restart and a run that only verifies the configuration;
	// the memory has to be released in all three.
	for (auto &c : cases) {
		sigshutdown = c.shutdown;
		ASSERT_EQ(add_host_comment(USER_COMMENT, "web01", 0, "a", "t", 1, 1, 0, 0, 0), OK);
		// cleanup leaves the queue null, so it is created anew in each round after the first.
		if (!zurize_squeue)
			init_event_queue();
		schedule_new_event(EVENT_CHECK_REAPER, 1, 100, 1, 10, nullptr, 1, nullptr, nullptr, 0);
		unsigned long *cell = static_cast<unsigned long *>(malloc(sizeof(unsigned long)));
		schedule_new_event(EVENT_SCHEDULED_DOWNTIME, 1, 100, 0, 0, nullptr, 0, cell, nullptr, 0);
		// These globals are released by cleanup, so they need heap copies and not string literals.
		status_file = strdup("/tmp/status.dat");
		sentrel_user = strdup("nobody");
		macro_user[0] = strdup("/usr/lib/plugins");
		get_global_macros()->x[MACRO_ADMINEMAIL] = strdup("root@localhost");
		get_global_macros()->x[MACRO_TEMPFILE] = strdup("/tmp/sentrel.tmp");
		// Logging a line opens the log stream, which gives the later check that log_fp is null
		// something to prove.
		sl_log(NSLOG_PROCESS_INFO, "before cleanup");
		ASSERT_NE(log_fp, nullptr);

		verify_config = c.verifying;
		cleanup();
		verify_config = FALSE;

		EXPECT_EQ(comment_list, nullptr);
		EXPECT_EQ(zurize_squeue, nullptr);
		EXPECT_EQ(status_file, nullptr);
		EXPECT_EQ(sentrel_user, nullptr);
		EXPECT_EQ(log_file, nullptr);
		EXPECT_EQ(macro_user[0], nullptr);
		EXPECT_EQ(get_global_macros()->x[MACRO_ADMINEMAIL], nullptr);
		EXPECT_EQ(get_global_macros()->x[MACRO_TEMPFILE], nullptr);
		EXPECT_EQ(log_fp, nullptr);
		// cleanup also dropped the name of the log file, which the next round needs to log again.
		log_file = strdup(log_path.c_str());
	}
	EXPECT_NE(main_log().find("before cleanup"), std::string::npos);
	sigshutdown = 0;
	init_macros();
}

// The reasons a module of the core was deinitialised with.
std::vector<int> deinit_reasons;
// Stands in as the module's deinit function and keeps only the second argument, the reason, for
// the test to compare.
int note_deinit(int, int reason) {
	deinit_reasons.push_back(reason);
	return 0;
}

TEST_F(Cleanup, UnloadsModulesForTheStopReasonUnlessOnlyVerifying) {
	struct {
		int shutdown, verifying;
		std::vector<int> reasons;
	} cases[] = {{1, 0, {NEBMODULE_NEB_SHUTDOWN}}, {0, 0, {NEBMODULE_NEB_RESTART}}, {1, 1, {}}};
	for (auto &c : cases) {
		deinit_reasons.clear();
		nebmodule module{};
		module.filename = const_cast<char *>("core module");
		module.deinit_func = note_deinit;
		// A cleanup that unloads modules leaves the callback list null, so it is set up again
		// before the module is added in each round.
		neb_init_callback_list();
		neb_add_core_module(&module);
		sigshutdown = c.shutdown;
		verify_config = c.verifying;
		cleanup();
		verify_config = FALSE;
		EXPECT_EQ(deinit_reasons, c.reasons);
		// When only verifying, cleanup calls no deinit function and leaves both lists in place.
		// The module is a local variable, so the lists are freed here before it goes out of scope.
		if (c.verifying) {
			EXPECT_NE(neb_callback_list, nullptr);
			EXPECT_EQ(neb_module_list, &module);
			neb_free_callback_list();
			neb_free_module_list();
		}
		EXPECT_EQ(neb_callback_list, nullptr);
		EXPECT_EQ(neb_module_list, nullptr);
		log_file = strdup(log_path.c_str());
	}
	sigshutdown = 0;
	init_macros();
}

}  // namespace
