// The main configuration reader and the resource file reader, on real files.
#include <sentrel/configuration.h>
#include <sentrel/objectlist.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <sentrel/common.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>

namespace {

// The tests write small configuration files into a temporary folder, run the reader on them, and
// check the return code, the logged text and the program's global settings. Capture functions take
// the place of the system log writer and the handover hooks and store what they receive in the
// containers declared here. ConfigReader installs those captures and calls reset_variables before
// a test body runs, then puts the handover back afterwards. Settings are process-wide, so a start
// value that reset_variables keeps can carry over from one test to the next. The parameterised
// suites run one such read per table row, or two where a refusal is compared with an accepted
// value.
std::vector<std::string> messages;  // every logged line, as the system log gets it
// Keyed by the CONFIG_MACRO_ code; a later call with the same code overwrites the earlier value,
// so tests see the last one handed over.
std::map<int, std::string> macros;
// Keyed by a zero-based index: $USER1$ arrives as 0 and $USER256$ as 255.
std::map<int, std::string> user_macros;
struct module_entry {
	std::string path, args;
	int load;
};
// Kept in call order, so modules[0] belongs to the first broker_module line.
std::vector<module_entry> modules;
// What capture_loadctl answers. A test sets a failing value before its read, and SetUp puts OK
// back.
int loadctl_result = OK;
// SetUp does not clear this one, so it means something only after a read that contains a
// loadctl_options line.
std::string loadctl_seen;

// The priority is dropped and the text is copied, so tests compare wording only and the caller may
// reuse its buffer.
void capture_syslog(int, const char *text) { messages.push_back(text); }
// A null value is recorded as the text "(null)", because building a std::string from a null
// pointer is undefined.
void capture_macro(int code, const char *value) { macros[code] = value ? value : "(null)"; }
void capture_user_macro(int index, const char *value) { user_macros[index] = value; }
// Always reports success, so what a test sees in the result of the read never comes from module
// registration.
int capture_module(const char *path, const char *args, int load) {
	modules.push_back({path, args, load});
	return OK;
}
int capture_loadctl(char *opts, unsigned int) {
	loadctl_seen = opts;
	return loadctl_result;
}

// Follows the list from its head, so the result shows the list's own order and not the order of
// the lines in the file. The objects must be C strings; a null list gives an empty vector.
std::vector<std::string> texts_of(const objectlist *list) {
	std::vector<std::string> out;
	for (; list; list = list->next)
		out.push_back((const char *)list->object_ptr);
	return out;
}

// Gives a test an empty folder, fresh settings and capturing hooks. A test usually calls
// read_main, then looks at the globals, the captured containers and logged().
class ConfigReader : public ::testing::Test {
protected:
	// As a member it exists before SetUp and is destroyed after TearDown, so the folder is still
	// there when the log file is closed.
	site::testing::TempDir temp_dir_{"sentrel_config"};  // removed with the fixture
	void SetUp() override {
		dir = temp_dir_.path();
		// Relative paths in the configuration are resolved against this global. It owns heap
		// memory, so the old string is freed and a copy is stored rather than a pointer into dir.
		free(config_file_dir);
		config_file_dir = strdup(dir.c_str());
		// The copy must be taken before the hooks below are replaced, or TearDown would restore
		// the captures instead of the real handover.
		saved_handover = config_handover;
		config_handover.set_macro = capture_macro;
		config_handover.set_user_macro = capture_user_macro;
		config_handover.add_module = capture_module;
		config_handover.set_loadctl_options = capture_loadctl;
		// Has to run before the assignments further down: it sets log_file back to its installed
		// default and use_syslog to 1, and would undo the temporary log path. The containers are
		// emptied after it, so anything it logs does not count against the test.
		reset_variables();
		messages.clear();
		macros.clear();
		user_macros.clear();
		modules.clear();
		loadctl_result = OK;
		log_syslog_writer = capture_syslog;
		use_syslog = TRUE;
		// With daemon_mode off, LogFileMustBeNamed finds its error on standard output instead.
		daemon_mode = TRUE;
		verify_config = FALSE;
		// Messages logged before the reader reaches a log_file line go to this path inside the
		// temporary folder. The global owns its string, hence free and strdup.
		free(log_file);
		log_file = strdup((dir + "/sentrel.log").c_str());
	}
	void TearDown() override {
		// Closes the log while the temporary folder still exists; the next test names a log in a
		// different folder.
		close_log_file();
		config_handover = saved_handover;
	}
	// Creates or overwrites a file below the test folder and returns its full path. The stream is
	// a temporary that ends with its statement, so the body is flushed and closed before the
	// reader opens it. A subfolder in name must already exist, since ofstream creates none.
	std::string write(const std::string &name, const std::string &body) {
		std::string path = dir + "/" + name;
		std::ofstream(path) << body;
		return path;
	}
	// Reads body as the main configuration (log_file kept inside the folder).
	int read_main(const std::string &body) {
		main_path = write("main.cfg", "log_file=sentrel.log\n" + body);
		return read_main_config_file(main_path.c_str());
	}
	std::string line_error(int line, const std::string &text) {
		return "Error in configuration file '" + main_path + "' - Line " + std::to_string(line) + " (" + text +
		       ")";
	}
	// Compares whole messages and not parts of them, so a changed blank or full stop makes the
	// check fail.
	bool logged(const std::string &text) {
		for (const std::string &m : messages)
			if (m == text)
				return true;
		return false;
	}

	// main_path stays empty until read_main, or a test that writes main.cfg itself, sets it.
	std::string dir, main_path;
	// The word struct is required: a variable is also called config_handover and hides the type's
	// plain name.
	struct config_handover saved_handover;
};

// ---- one line per case: the rule of a key ----

struct key_case {
	const char *line;
	const char *error;  // null: the line is accepted
	// Looked at after accepted and refused lines alike; null skips the check. On a refused line it
	// can show that the old value survived.
	std::function<bool()> holds;
};
// GoogleTest calls this to print a parameter; without it a failing case would be shown as raw
// bytes.
void PrintTo(const key_case &c, std::ostream *os) { *os << c.line; }

class KeyRules : public ConfigReader, public ::testing::WithParamInterface<key_case> {};

TEST_P(KeyRules, ValueRuleBoundAndErrorText) {
	const key_case &c = GetParam();
	int result = read_main(std::string(c.line) + "\n");
	if (c.error) {
		EXPECT_EQ(result, ERROR);
		// back() on an empty vector is undefined, so the emptiness is tested before the last
		// message is shown.
		EXPECT_TRUE(logged(line_error(2, c.error))) << (messages.empty() ? "" : messages.back());
	} else {
		EXPECT_EQ(result, OK) << (messages.empty() ? "" : messages.back());
		// The streamed part is evaluated only when the expectation fails, that is when messages
		// has an element, so front() is valid here.
		EXPECT_TRUE(messages.empty()) << messages.front();
	}
	// A std::function made from nullptr is empty and tests as false; calling it would throw.
	if (c.holds) {
		EXPECT_TRUE(c.holds()) << c.line;
	}
}

// The rows pin how differently keys parse. use_syslog takes exactly "0" or "1", so "01" is
// refused, while enable_notifications=yes is accepted and gives 0. max_debug_file_size=010 is read
// as octal 8, and event_broker_options=-1 becomes 1048575, which is 2^20 - 1. Key names are case
// sensitive, and "xno_such_key" passes without a message. A blank before the equals sign is fine
// for status_file but makes state_retention_file unknown. An error for an alias or a misspelt key
// carries the main spelling: use_agressive_host_checking reports use_aggressive_host_checking.
INSTANTIATE_TEST_SUITE_P(
	Table, KeyRules,
	::testing::Values(
		key_case{"interval_length=0", "Illegal value for interval_length",
			 [] { return interval_length == 60; }},
		key_case{"interval_length=1", nullptr, [] { return interval_length == 1; }},
		key_case{"status_update_interval=1", "Illegal value for status_update_interval", nullptr},
		key_case{"status_update_interval=2", nullptr, [] { return status_update_interval == 2; }},
		key_case{"time_change_threshold=5", "Illegal value for time_change_threshold", nullptr},
		key_case{"time_change_threshold=6", nullptr, [] { return time_change_threshold == 6; }},
		key_case{"retention_update_interval=0", nullptr, [] { return retention_update_interval == 0; }},
		key_case{"retention_update_interval=-1", "Illegal value for retention_update_interval", nullptr},
		key_case{"use_syslog=yes", "Illegal value for use_syslog", [] { return use_syslog == 1; }},
		key_case{"use_syslog=01", "Illegal value for use_syslog", nullptr},
		key_case{"use_syslog=0", nullptr, [] { return use_syslog == 0; }},
		key_case{"enable_notifications=yes", nullptr, [] { return enable_notifications == 0; }},
		key_case{"enable_notifications=7", nullptr, [] { return enable_notifications == 1; }},
		key_case{"additional_freshness_latency=12abc", nullptr,
			 [] { return additional_freshness_latency == 12; }},
		key_case{"event_broker_options=-1", nullptr, [] { return event_broker_options == 1048575UL; }},
		key_case{"event_broker_options=0x3", nullptr, [] { return event_broker_options == 3UL; }},
		key_case{"max_debug_file_size=010", nullptr, [] { return max_debug_file_size == 8UL; }},
		key_case{"date_format=us", nullptr, [] { return date_format == DATE_FORMAT_US; }},
		key_case{"date_format=EURO", nullptr, [] { return date_format == DATE_FORMAT_US; }},
		key_case{"date_format=euro", nullptr, [] { return date_format == DATE_FORMAT_EURO; }},
		key_case{"date_format=strict-iso8601", nullptr,
			 [] { return date_format == DATE_FORMAT_STRICT_ISO8601; }},
		key_case{"service_check_timeout_state=w", nullptr, [] { return service_check_timeout_state == 1; }},
		key_case{"service_check_timeout_state=u", nullptr, [] { return service_check_timeout_state == 3; }},
		key_case{"service_check_timeout_state=warning", "Illegal value for service_check_timeout_state",
			 nullptr},
		key_case{"low_service_flap_threshold=100", "Illegal value for low_service_flap_threshold", nullptr},
		key_case{"high_service_flap_threshold=100", nullptr,
			 [] { return high_service_flap_threshold == 100.0; }},
		key_case{"high_host_flap_threshold=0", "Illegal value for high_host_flap_threshold", nullptr},
		key_case{"low_host_flap_threshold=0.5", nullptr, [] { return low_host_flap_threshold == 0.5; }},
		key_case{"use_agressive_host_checking=2", "Illegal value for use_aggressive_host_checking", nullptr},
		key_case{"use_agressive_host_checking=1", nullptr, [] { return use_aggressive_host_checking == 1; }},
		key_case{"service_reaper_frequency=0", "Illegal value for check_result_reaper_frequency", nullptr},
		key_case{"freshness_check_interval=5", nullptr, [] { return service_freshness_check_interval == 5; }},
		key_case{"max_concurrent_checks=4", nullptr, [] { return max_parallel_service_checks == 4; }},
		key_case{"use_large_installation_tweaks=2", "Illegal value for use_large_installation_tweaks ",
			 nullptr},
		key_case{"use_regexp_matching=1", nullptr, [] { return use_regexp_matches == 1; }},
		key_case{"zurize_user=monitor", nullptr, [] { return !strcmp(sentrel_user, "monitor"); }},
		key_case{"illegal_object_name_chars=`~!", nullptr, [] { return !strcmp(illegal_object_chars, "`~!"); }},
		key_case{"allow_empty_hostgroup_assignment=0", nullptr,
			 [] { return allow_empty_hostgroup_assignment == 0; }},
		key_case{"state_retention_file = /r.dat", "UNKNOWN VARIABLE", nullptr},
		key_case{"state_retention_file=/r.dat", nullptr, [] { return !strcmp(retention_file, "/r.dat"); }},
		key_case{"status_file = /s.dat", nullptr, [] { return !strcmp(status_file, "/s.dat"); }},
		key_case{"object_cache_file = /o.cache", "UNKNOWN VARIABLE", nullptr},
		key_case{"precached_object_file=/p", nullptr, [] { return !strcmp(object_precache_file, "/p"); }},
		key_case{"xno_such_key=1", nullptr, nullptr}, key_case{"no_such_key=1", "UNKNOWN VARIABLE", nullptr},
		key_case{"Interval_length=5", "UNKNOWN VARIABLE", nullptr},
		key_case{"interval_length", "NULL value", nullptr},
		key_case{"interval_length=  ", "NULL value", nullptr},
		key_case{"lock_file=/x", nullptr, [] { return !strcmp(lock_file, "/x"); }},
		key_case{"host_perfdata_file_mode=p", nullptr, [] { return host_perfdata_file_pipe == 1; }},
		key_case{"service_perfdata_file_mode=w", nullptr,
			 [] { return !service_perfdata_file_pipe && !service_perfdata_file_append; }},
		key_case{"service_perfdata_file_mode=a", nullptr,
			 [] { return !service_perfdata_file_pipe && service_perfdata_file_append; }},
		key_case{"check_result_path=/no/such/dir", "Check result path '/no/such/dir' is not a valid directory",
			 nullptr}));

struct long_path_case {
	const char *key;
	// Stored in full because it cannot be built from one pattern: the log_archive_path text has no
	// "is".
	const char *error;
};
void PrintTo(const long_path_case &c, std::ostream *os) { *os << c.key; }

class LongPaths : public ConfigReader, public ::testing::WithParamInterface<long_path_case> {};

TEST_P(LongPaths, RefusedWithTheirOwnText) {
	// One slash plus 255 letters makes 256 characters, which every key in the table refuses. The
	// longest accepted length is not probed here.
	std::string value = "/" + std::string(255, 'p');  // 256 characters
	EXPECT_EQ(read_main(std::string(GetParam().key) + "=" + value + "\n"), ERROR);
	EXPECT_TRUE(logged(line_error(2, GetParam().error)));
}

INSTANTIATE_TEST_SUITE_P(Table, LongPaths,
			 ::testing::Values(long_path_case{"log_file", "Log file is too long"},
					   long_path_case{"debug_file", "Debug log file is too long"},
					   long_path_case{"command_file", "Command file is too long"},
					   long_path_case{"check_result_path", "Check result path is too long"},
					   long_path_case{"lock_file", "Lock file is too long"},
					   long_path_case{"log_archive_path", "Log archive path too long"}));

// Refused values end the read on the spot, unlike a failed include or loadctl hook, after which
// the reader goes on.
TEST_F(ConfigReader, AnErrorStopsTheFileAndKeepsEarlierValues) {
	EXPECT_EQ(read_main("interval_length=30\ninterval_length=0\ninterval_length=40\n"), ERROR);
	// 30 shows two things: the refused 0 was not stored, and the later 40 was never reached.
	EXPECT_EQ(interval_length, 30);
	EXPECT_TRUE(logged(line_error(3, "Illegal value for interval_length")));
	EXPECT_EQ(messages.size(), 1u);
}

TEST_F(ConfigReader, CommentsBlankLinesAndContinuations) {
	// The escaped sequence is a backslash at the end of a line, which joins it to the next one.
	// The leading blanks of that next line are dropped, so "root@" and "    example.org" become
	// one address without a gap. Lines that are empty or hold only blanks are skipped here.
	EXPECT_EQ(read_main("# comment\n\n   \n   # indented comment\nadmin_email=root@\\\n    example.org\n"
			    "interval_length=45\n"),
		  OK);
	EXPECT_EQ(macros[CONFIG_MACRO_ADMINEMAIL], "root@example.org");
	EXPECT_EQ(interval_length, 45);
}

TEST_F(ConfigReader, PathsAreMadeAbsoluteAgainstTheConfigurationFolder) {
	// check_result_path must name an existing directory or its line is refused, so the folder is
	// made first. The run folder of command_file is never created, and that value is accepted all
	// the same.
	ASSERT_EQ(mkdir((dir + "/spool").c_str(), 0700), 0);
	EXPECT_EQ(read_main("command_file=run/cmd\ncheck_result_path=spool/\ncfg_file=objects/a.cfg\n"
			    "cfg_file=/abs/b.cfg\ncfg_dir=objects.d\nobject_cache_file=cache/objects\n"),
		  OK);
	EXPECT_STREQ(command_file, (dir + "/run/cmd").c_str());
	EXPECT_EQ(macros[CONFIG_MACRO_COMMANDFILE], dir + "/run/cmd");
	// The trailing slash of "spool/" is gone from the stored path.
	EXPECT_STREQ(check_result_path, (dir + "/spool").c_str());
	// New entries go to the front of the list, so the file named last comes first. The absolute
	// path is kept as written, and the relative one gains the configuration folder.
	EXPECT_EQ(texts_of(objcfg_files), (std::vector<std::string>{"/abs/b.cfg", dir + "/objects/a.cfg"}));
	EXPECT_EQ(texts_of(objcfg_dirs), (std::vector<std::string>{dir + "/objects.d"}));
	EXPECT_EQ(macros[CONFIG_MACRO_OBJECTCACHEFILE], dir + "/cache/objects");
	// This macro receives the path given to read_main_config_file and does not come from a key in
	// the file.
	EXPECT_EQ(macros[CONFIG_MACRO_MAINCONFIGFILE], main_path);
}

TEST_F(ConfigReader, BrokerModuleKeepsInnerBlanksOfItsArguments) {
	// The module path ends at the first blank, and just that one blank is removed. Of the two
	// blanks after "lib/mod.so" one is left, giving " one two   three" with its inner gaps intact.
	EXPECT_EQ(read_main("broker_module=lib/mod.so  one two   three\nbroker_module=/m2.so\n"), OK);
	ASSERT_EQ(modules.size(), 2u);
	EXPECT_EQ(modules[0].path, dir + "/lib/mod.so");
	EXPECT_EQ(modules[0].args, " one two   three");
	EXPECT_EQ(modules[0].load, TRUE);
	EXPECT_EQ(modules[1].path, "/m2.so");
	// Without arguments the hook gets an empty string, not a null pointer.
	EXPECT_EQ(modules[1].args, "");
}

TEST_F(ConfigReader, LoadControlFailureMarksTheReadFailedButReadsOn) {
	// Makes the hook fail, to show that such a failure is remembered and does not end the read.
	loadctl_result = 400;
	EXPECT_EQ(read_main("loadctl_options=jobs_max=10;bogus=1\ninterval_length=33\n"), ERROR);
	// The value is handed over whole; its semicolon and inner equals signs are not interpreted by
	// the configuration reader.
	EXPECT_EQ(loadctl_seen, "jobs_max=10;bogus=1");
	EXPECT_EQ(interval_length, 33);
	EXPECT_TRUE(logged(line_error(3, "NULL")));
}

// Warnings for deprecated keys are queued on the global list "deprecated" and written only when a
// file has been read to its end with success. Taking them from the head gives the newest first.
TEST_F(ConfigReader, DeprecationsAreLoggedNewestFirstAtTheEnd) {
	EXPECT_EQ(read_main("sleep_time=1\ncommand_check_interval=5\ninterval_length=20\n"), OK);
	ASSERT_EQ(messages.size(), 2u);
	EXPECT_EQ(messages[0], "Warning: command_check_interval is deprecated and will be removed. "
			       "Commands are always handled on arrival");
	EXPECT_EQ(messages[1], "Warning: sleep_time is deprecated and will be removed.");
	// The queue must be empty after logging, or the next read would repeat these warnings.
	EXPECT_EQ(deprecated, nullptr);
}

// The queue outlives a failed read: the warning stays on the list and comes out at the end of the
// next successful read, even though that file has no deprecated key.
TEST_F(ConfigReader, DeprecationsWaitWhileTheFileFails) {
	EXPECT_EQ(read_main("auth_file=x\nnonsense=1\n"), ERROR);
	EXPECT_EQ(messages.size(), 1u);  // only the line error
	EXPECT_NE(deprecated, nullptr);
	// The settings are not reset between the two reads, so the entry queued by the first is still
	// there.
	EXPECT_EQ(read_main("interval_length=10\n"), OK);
	EXPECT_TRUE(logged("Warning: auth_file is deprecated and will be removed."));
}

// The included file writes out its queue before the outer file goes on, so its warning comes first
// although the outer file's warning is the newer one.
TEST_F(ConfigReader, IncludedFileLogsItsOwnDeprecationsAtItsEnd) {
	write("inc.cfg", "p1_file=x\n");
	EXPECT_EQ(read_main("include_file=inc.cfg\nenable_failure_prediction=1\n"), OK);
	ASSERT_EQ(messages.size(), 2u);
	EXPECT_EQ(messages[0], "Warning: p1_file is deprecated and will be removed.");
	EXPECT_EQ(messages[1], "Warning: enable_failure_prediction is deprecated and will be removed.");
}

TEST_F(ConfigReader, AnIncludedFileAlsoLogsTheWarningsQueuedBeforeIt) {
	write("inc.cfg", "p1_file=x\n");
	// The outer file and the included file share one queue. At the end of inc.cfg it holds
	// sleep_time and then p1_file, which are logged newest first; auth_file is queued afterwards
	// and appears at the end of the outer file.
	EXPECT_EQ(read_main("sleep_time=1\ninclude_file=inc.cfg\nauth_file=1\n"), OK);
	EXPECT_EQ(messages, (std::vector<std::string>{"Warning: p1_file is deprecated and will be removed.",
						      "Warning: sleep_time is deprecated and will be removed.",
						      "Warning: auth_file is deprecated and will be removed."}));
}

TEST_F(ConfigReader, SameFileIncludedTwiceIsRefused) {
	write("inc.cfg", "interval_length=15\n");
	// The first include is relative and the second absolute. Both resolve to the same path, and
	// that resolved path is what is compared.
	EXPECT_EQ(read_main("include_file=inc.cfg\ninclude_file=" + dir + "/inc.cfg\n"), ERROR);
	EXPECT_TRUE(logged(line_error(3, "Error: File " + dir + "/inc.cfg explicitly included more than once")));
	// The first include had already taken effect when the second was refused.
	EXPECT_EQ(interval_length, 15);
	// The list of files read so far covers a single read, so the same file may be included again
	// by a later one.
	EXPECT_EQ(maincfg_files, nullptr);  // emptied after the read
}

// After an include returns, the reader must continue with the including file's own position and
// state. The settings placed after the include lines, one level and two levels up, show that it
// does.
TEST_F(ConfigReader, NestedIncludesLeaveTheOuterFileIntact) {
	write("inner.cfg", "interval_length=11\n");
	write("middle.cfg", "include_file=inner.cfg\nstatus_update_interval=12\n");
	EXPECT_EQ(read_main("include_file=middle.cfg\ntime_change_threshold=13\n"), OK);
	EXPECT_EQ(interval_length, 11);
	EXPECT_EQ(status_update_interval, 12);
	EXPECT_EQ(time_change_threshold, 13);
}

TEST_F(ConfigReader, FailedIncludeMarksTheOuterReadFailed) {
	std::string inc = write("inc.cfg", "interval_length=0\n");
	// Unlike a bad value in the outer file itself, a failed include does not stop the outer file:
	// it is remembered, and the read returns ERROR at the end.
	EXPECT_EQ(read_main("include_file=inc.cfg\nstatus_update_interval=22\n"), ERROR);
	EXPECT_EQ(status_update_interval, 22);  // the outer file went on
	EXPECT_TRUE(logged("Error in configuration file '" + inc + "' - Line 1 (Illegal value for interval_length)"));
	EXPECT_TRUE(logged(line_error(3, "NULL")));
}

TEST_F(ConfigReader, IncludeDirReadsOnlyVisibleCfgFiles) {
	ASSERT_EQ(mkdir((dir + "/conf.d").c_str(), 0700), 0);
	// A directory whose name ends in .cfg must be neither opened as a file nor searched.
	ASSERT_EQ(mkdir((dir + "/conf.d/sub.cfg").c_str(), 0700), 0);
	write("conf.d/a.cfg", "interval_length=21\n");
	// A line without an equals sign is an error, so reading this hidden file or either of the next
	// two would make the whole read fail.
	write("conf.d/.b.cfg", "bad line\n");
	write("conf.d/c.cfg.bak", "bad line\n");
	write("conf.d/sub.cfg/d.cfg", "bad line\n");
	EXPECT_EQ(read_main("include_dir=conf.d\n"), OK) << (messages.empty() ? "" : messages[0]);
	EXPECT_EQ(interval_length, 21);
	EXPECT_TRUE(messages.empty());
}

TEST_F(ConfigReader, IncludeDirSkipsPipesAndFollowsLinks) {
	ASSERT_EQ(mkdir((dir + "/conf.d").c_str(), 0700), 0);
	// A named pipe with a matching name must be skipped by its type, before it is opened.
	ASSERT_EQ(mkfifo((dir + "/conf.d/pipe.cfg").c_str(), 0600), 0);
	write("real.txt", "interval_length=23\n");
	// A link's relative target counts from the link's own folder, so "../real.txt" is the file
	// just written. The name of the link has to end in .cfg; the name of its target does not.
	ASSERT_EQ(symlink("../real.txt", (dir + "/conf.d/link.cfg").c_str()), 0);
	// If the reader did open the pipe, SIGALRM would end the test process after 20 seconds.
	alarm(20);  // reading the pipe would wait for a writer for ever
	EXPECT_EQ(read_main("include_dir=conf.d\n"), OK) << (messages.empty() ? "" : messages[0]);
	// Cancels the pending alarm, which would otherwise strike during a later test.
	alarm(0);
	EXPECT_EQ(interval_length, 23);
	// A link to nothing is tried, and its open error reported.
	ASSERT_EQ(symlink("gone.txt", (dir + "/conf.d/dangling.cfg").c_str()), 0);
	// Drops what the first read logged, so the check below sees the second read alone.
	messages.clear();
	// Naming conf.d again is fine here, because the check for repeated directories covers one
	// read.
	EXPECT_EQ(read_main("include_dir=conf.d\n"), ERROR);
	EXPECT_TRUE(
		logged("Error: Cannot open main configuration file '" + dir + "/conf.d/dangling.cfg' for reading!"));
}

TEST_F(ConfigReader, IncludeDirErrors) {
	// A directory that cannot be opened is an error on its own line, with the path already made
	// absolute.
	EXPECT_EQ(read_main("include_dir=missing.d\n"), ERROR);
	EXPECT_TRUE(logged(
		line_error(2, "Error: Cannot open sub-configuration directory '" + dir + "/missing.d' for reading!")));
	ASSERT_EQ(mkdir((dir + "/conf.d").c_str(), 0700), 0);
	messages.clear();
	EXPECT_EQ(read_main("include_dir=conf.d\ninclude_dir=conf.d/\n"), ERROR);
	EXPECT_TRUE(logged(line_error(3, "Error: Directory " + dir + "/conf.d explicitly included more than once")));
}

TEST_F(ConfigReader, IncludeDirEntryWhosePathWouldBeCutIsRefused) {
	ASSERT_EQ(mkdir((dir + "/conf.d").c_str(), 0700), 0);
	// 246 letters plus ".cfg" make 250, still a legal file name. "/conf.d/" adds 8, so the full
	// path has 258 characters before the test folder is even counted.
	std::string name = std::string(250 - 4, 'n') + ".cfg";  // folder + "/" + name > 255
	// If the entry were read after all, this value would be refused with a different message.
	write("conf.d/" + name, "interval_length=0\n");
	write("conf.d/ok.cfg", "status_update_interval=44\n");
	EXPECT_EQ(read_main("include_dir=conf.d\n"), ERROR);
	// The message gives the bare name and the folder separately, and not the joined path that does
	// not fit.
	EXPECT_TRUE(logged("Error: Path of '" + name + "' in sub-configuration directory '" + dir +
			   "/conf.d' is longer than 255 characters"));
	EXPECT_EQ(status_update_interval, 44);  // the other entries are still read
	EXPECT_TRUE(logged(line_error(2, "NULL")));
}

TEST_F(ConfigReader, MissingFile) {
	// Called directly, since read_main would create the file first.
	EXPECT_EQ(read_main_config_file((dir + "/none.cfg").c_str()), ERROR);
	EXPECT_TRUE(logged("Error: Cannot open main configuration file '" + dir + "/none.cfg' for reading!"));
}

// ---- post-processing ----

TEST_F(ConfigReader, TempFileResolution) {
	// temp_path is checked to be a directory, so it has to exist before the cases run.
	ASSERT_EQ(mkdir((dir + "/tmp").c_str(), 0700), 0);
	// expected is a std::string because it is built from the folder, which is known only at run
	// time.
	struct {
		const char *line;
		std::string expected;
	} cases[] = {
		{"", dir + "/tmp/zurize.tmp"},
		{"temp_file=./here.tmp\n", dir + "/here.tmp"},
		{"temp_file=rel.tmp\n", dir + "/tmp/rel.tmp"},
		{"temp_file=/abs/t.tmp\n", "/abs/t.tmp"},
	};
	// The four rules in order: with no temp_file the name zurize.tmp inside temp_path is used; a
	// value starting with "./" belongs to the configuration folder; another relative value belongs
	// to temp_path; an absolute path stays as it is.
	for (const auto &c : cases) {
		reset_variables();
		// reset_variables gives temp_file a default, so it has to be null for the case without a
		// temp_file line to reach the built-in name.
		free(temp_file);
		temp_file = nullptr;
		ASSERT_EQ(read_main(std::string("temp_path=tmp/\n") + c.line), OK) << c.line;
		EXPECT_STREQ(temp_file, c.expected.c_str()) << c.line;
		// "tmp/" is stored without its slash and made absolute, so joining it with a file name
		// gives a single slash.
		EXPECT_STREQ(temp_path, (dir + "/tmp").c_str());
		EXPECT_EQ(macros[CONFIG_MACRO_TEMPFILE], c.expected);
		EXPECT_EQ(macros[CONFIG_MACRO_TEMPPATH], dir + "/tmp");
	}
}

TEST_F(ConfigReader, TempPathFallsBackToTheEnvironment) {
	// With the default removed and no temp_path line in the file, the reader has to turn to
	// TMPDIR.
	free(temp_path);
	temp_path = nullptr;
	setenv("TMPDIR", dir.c_str(), 1);
	EXPECT_EQ(read_main(""), OK);
	// The folder disappears with this test, so the variable must not keep pointing at it.
	unsetenv("TMPDIR");
	EXPECT_STREQ(temp_path, dir.c_str());
}

TEST_F(ConfigReader, TempPathErrors) {
	EXPECT_EQ(read_main("temp_path=/no/such/folder\n"), ERROR);
	// This text has no line number, because temp_path is checked after the lines have been read.
	EXPECT_TRUE(logged("Error: temp_path '/no/such/folder' is not a valid directory"));
	// Otherwise the missing folder from the first read would still be in temp_path during the
	// second one.
	reset_variables();
	// The slash makes this 301 characters. The line itself is accepted; the length is refused when
	// the temporary file's path is worked out.
	EXPECT_EQ(read_main("temp_file=/" + std::string(300, 't') + "\n"), ERROR);
	EXPECT_TRUE(logged("Error: Temp file '/" + std::string(300, 't') + "' is too long"));
}

TEST_F(ConfigReader, TimezoneIsExported) {
	EXPECT_EQ(read_main("use_timezone=UTC\n"), OK);
	EXPECT_STREQ(getenv("TZ"), "UTC");
	// Removing the variable is not enough: tzset makes the C library drop the zone it has taken
	// over, or later tests would keep running in UTC.
	unsetenv("TZ");
	tzset();
}

TEST_F(ConfigReader, LogFileMustBeNamed) {
	// SetUp has named a log file, and read_main would add a log_file line. Both have to be
	// avoided, so the global is cleared and main.cfg is written by hand.
	free(log_file);
	log_file = nullptr;
	main_path = write("main.cfg", "interval_length=5\n");
	// Sends the error to standard output, where the capture below picks it up. SetUp turns
	// daemon_mode on again for the next test.
	daemon_mode = FALSE;
	testing::internal::CaptureStdout();
	EXPECT_EQ(read_main_config_file(main_path.c_str()), ERROR);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		  "Error: Log file is not specified anywhere in main config file '" + main_path + "'!\n");
}

TEST_F(ConfigReader, NewLogFileTakesEffectAtTheNextMessage) {
	// Opens the first log before its name changes, so the test covers a log that is already in
	// use.
	sl_log(NSLOG_INFO_MESSAGE, "into the first log");
	// The unknown key is deliberate: it makes the reader log an error after log_file has changed,
	// and that message must reach the new file. read_main's own log_file line comes first, and the
	// later one wins.
	EXPECT_EQ(read_main("log_file=second.log\nnonsense=1\n"), ERROR);
	std::ifstream second(dir + "/second.log");
	// The extra brackets around the first iterator stop the compiler from taking this line as a
	// function declaration.
	std::string text((std::istreambuf_iterator<char>(second)), std::istreambuf_iterator<char>());
	EXPECT_NE(text.find("Error in configuration file"), std::string::npos) << text;
	EXPECT_EQ(text.find("into the first log"), std::string::npos);
}

TEST_F(ConfigReader, DebugLogIsOpenedOnceTheConfigurationIsRead) {
	// A level of -1 has all bits set, so the DEBUGL_CONFIG message below passes the level test.
	EXPECT_EQ(read_main("debug_level=-1\ndebug_file=dbg.log\n"), OK);
	EXPECT_NE(debug_file_fp, nullptr);
	log_debug_info(DEBUGL_CONFIG, 0, "configured\n");
	// Closing the file flushes it, so the text can be read back.
	close_debug_log();
	std::ifstream in(dir + "/dbg.log");
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_NE(text.find("configured"), std::string::npos);
}

TEST_F(ConfigReader, DebugLogIsOpenedAfterAFailedReadToo) {
	// A caller that goes on after a failed read still gets its debug log.
	EXPECT_EQ(read_main("debug_level=2\ndebug_file=dbg.log\nresource_file=none.cfg\n"), ERROR);
	// An assertion, since closing the log makes sense only when it was opened. The failure came
	// from the missing resource file on the last line, after both debug keys had been stored.
	ASSERT_NE(debug_file_fp, nullptr);
	close_debug_log();
	EXPECT_EQ(access((dir + "/dbg.log").c_str(), F_OK), 0);
	// Verification writes no file, the debug log included.
	verify_config = TRUE;
	EXPECT_EQ(read_main("debug_level=2\ndebug_file=dbg2.log\n"), OK);
	// Put back before the checks, so that a failing expectation leaves no changed mode behind.
	verify_config = FALSE;
	EXPECT_EQ(debug_file_fp, nullptr);
	// access returns -1 when the file does not exist, so the name alone was accepted and nothing
	// was created.
	EXPECT_EQ(access((dir + "/dbg2.log").c_str(), F_OK), -1);
}

// ---- defaults ----

TEST_F(ConfigReader, ResetGivesDefaultsButKeepsStartValues) {
	// Mixes both kinds of settings: those that reset_variables returns to a default and those it
	// leaves alone. Values other than the defaults are used, so either outcome can be seen.
	EXPECT_EQ(read_main("interval_length=7\nlog_current_states=0\ncheck_workers=3\nuse_syslog=0\n"
			    "status_file=/s\naccept_passive_host_checks=0\nsentrel_user=x\n"),
		  OK);
	reset_variables();
	EXPECT_EQ(interval_length, 60);
	EXPECT_EQ(use_syslog, 1);
	EXPECT_STREQ(sentrel_user, "vagrant");
	// From here on log_file names the installed location and no longer the test folder.
	EXPECT_STREQ(log_file, "/usr/local/var/log/sentrel/sentrel.log");
	EXPECT_STREQ(command_file, "/usr/local/var/sentrel.cmd");
	EXPECT_STREQ(object_cache_file, "/usr/local/var/objects.cache");
	EXPECT_STREQ(lock_file, "/usr/local/var/cache/sentrel/sentrel.pid");
	EXPECT_EQ(logging_options, 2096895UL);
	EXPECT_EQ(global_host_event_handler, nullptr);
	// start values
	EXPECT_EQ(log_current_states, 0);
	EXPECT_EQ(num_check_workers, 3);
	EXPECT_STREQ(status_file, "/s");
	EXPECT_EQ(accept_passive_host_checks, 0);
}

TEST_F(ConfigReader, ResetRestoresLogMasksRotationCommandLinksAndMask) {
	int not_a_command = 0;  // only the pointers are cleared; never read through
	// The address only has to be non-null, so that clearing the pointers becomes visible.
	auto *dummy = reinterpret_cast<struct command *>(&not_a_command);
	logging_options = 0;
	syslog_options = NSLOG_RUNTIME_ERROR;
	last_log_rotation = 1234;
	log_rotation_method = 3;
	global_host_event_handler_ptr = global_service_event_handler_ptr = dummy;
	ocsp_command_ptr = ochp_command_ptr = dummy;
	// Picks a mask that differs from the expected 022, or the last check would prove nothing.
	umask(077);
	EXPECT_EQ(reset_variables(), OK);
	EXPECT_EQ(logging_options, 2096895UL);
	EXPECT_EQ(syslog_options, 2096895UL);
	EXPECT_EQ(last_log_rotation, 0);
	EXPECT_EQ(log_rotation_method, 0);
	EXPECT_EQ(global_host_event_handler_ptr, nullptr);
	EXPECT_EQ(global_service_event_handler_ptr, nullptr);
	EXPECT_EQ(ocsp_command_ptr, nullptr);
	EXPECT_EQ(ochp_command_ptr, nullptr);
	// umask returns the previous mask while setting a new one, so this both shows that
	// reset_variables had set 022 and leaves 022 in force.
	EXPECT_EQ(umask(022), 022);
}

// Entries are added to the lists and do not replace what is there, so without the reset a second
// read would add to the files of the first.
TEST_F(ConfigReader, ResetEmptiesTheObjectFileLists) {
	EXPECT_EQ(read_main("cfg_file=a.cfg\ncfg_dir=d\n"), OK);
	reset_variables();
	EXPECT_EQ(read_main("cfg_file=b.cfg\n"), OK);
	EXPECT_EQ(texts_of(objcfg_files), (std::vector<std::string>{dir + "/b.cfg"}));
	EXPECT_EQ(objcfg_dirs, nullptr);
}

// ---- every key: the value it stores, its default, and whether reset keeps it ----

bool text_is(const char *value, const char *expected) {
	return expected ? value && !strcmp(value, expected) : value == nullptr;
}

struct setting_case {
	// May hold several lines: one row sets debug_file and debug_level together.
	const char *line;  // sets a value other than the default
	// A plain function pointer is enough, because the lambdas capture nothing and read only
	// globals.
	bool (*as_set)();
	bool (*at_default)();  // null: a start value, which reset_variables keeps
	// Must be given whenever at_default is null, because the test then calls it without looking.
	void (*restore)();     // puts a start value back as a fresh process has it
};
void PrintTo(const setting_case &c, std::ostream *os) { *os << c.line; }

class EverySetting : public ConfigReader, public ::testing::WithParamInterface<setting_case> {};

TEST_P(EverySetting, StoresItsValueAndResetsToItsDefault) {
	const setting_case &c = GetParam();
	// An assertion: if the read failed, neither the stored value nor the state after the reset
	// would mean anything.
	ASSERT_EQ(read_main(std::string(c.line) + "\n"), OK) << (messages.empty() ? "" : messages[0]);
	EXPECT_TRUE(c.as_set()) << "after reading " << c.line;
	// The row that raises debug_level leaves a debug log open, and reset_variables is about to
	// change the debug settings.
	close_debug_log();
	reset_variables();
	if (c.at_default) {
		EXPECT_TRUE(c.at_default()) << "after reset_variables";
	} else {
		// The same check is made again after the reset: for a start value, surviving means that
		// nothing changed.
		EXPECT_TRUE(c.as_set()) << "a start value survives reset_variables";
		// Without this the kept value would leak into the tests that follow in the same process.
		c.restore();
	}
}

// A row for a setting with a default. The two conditions are pasted into lambdas; commas inside
// brackets, as in text_is(a, b), do not split the macro's arguments.
#define SET(line, set, dflt)                                                                                           \
	setting_case {                                                                                                 \
		line, [] { return set; }, [] { return dflt; }, nullptr                                                 \
	}
// A row for a start value; fresh is a statement that undoes it. Freeing a string and clearing its
// pointer are wrapped in one pair of brackets, because a bare comma would count as another macro
// argument.
#define START(line, set, fresh)                                                                                        \
	setting_case {                                                                                                 \
		line, [] { return set; }, nullptr, [] { fresh; }                                                       \
	}

// Values are chosen so that a read succeeds without special files: /dev/null serves as log and
// debug file, and temp_path and check_result_path name directories that exist. Some rows also show
// a conversion: 0x11 is stored as 17, 012 is octal and gives 10, and
// passive_host_checks_are_soft=3 is stored as 1. When a setting is added, choose SET or START by
// whether reset_variables touches it; the wrong macro makes the row fail.
INSTANTIATE_TEST_SUITE_P(
	Table, EverySetting,
	::testing::Values(
		START("check_workers=4", num_check_workers == 4, num_check_workers = 0),
		SET("query_socket=/q.qh", text_is(qh_socket_path, "/q.qh"),
		    text_is(qh_socket_path, "/usr/local/var/sentrel.qh")),
		SET("log_file=/dev/null", text_is(log_file, "/dev/null"),
		    text_is(log_file, "/usr/local/var/log/sentrel/sentrel.log")),
		SET("debug_file=/dev/null\ndebug_level=4", debug_level == 4, debug_level == 0),
		SET("debug_verbosity=2", debug_verbosity == 2, debug_verbosity == 1),
		SET("debug_file=/d.debug", text_is(debug_file, "/d.debug"),
		    text_is(debug_file, "/usr/local/var/sentrel.debug")),
		SET("max_debug_file_size=0x10", max_debug_file_size == 16, max_debug_file_size == 1000000),
		SET("command_file=/c.cmd", text_is(command_file, "/c.cmd"),
		    text_is(command_file, "/usr/local/var/sentrel.cmd")),
		SET("process_file_path=/drop", text_is(process_file_path, "/drop"), process_file_path == nullptr),
		SET("temp_file=/t.tmp", text_is(temp_file, "/t.tmp"), text_is(temp_file, "/usr/local/var/tempfile")),
		SET("temp_path=/", text_is(temp_path, "/"), text_is(temp_path, "/tmp")),
		SET("check_result_path=/tmp", text_is(check_result_path, "/tmp"),
		    text_is(check_result_path, "/usr/local/var/spool/checkresults")),
		SET("max_check_result_file_age=7", max_check_result_file_age == 7, max_check_result_file_age == 3600),
		SET("lock_file=/l.pid", text_is(lock_file, "/l.pid"),
		    text_is(lock_file, "/usr/local/var/cache/sentrel/sentrel.pid")),
		SET("global_host_event_handler=he", text_is(global_host_event_handler, "he"),
		    text_is(global_host_event_handler, nullptr)),
		SET("global_service_event_handler=se", text_is(global_service_event_handler, "se"),
		    text_is(global_service_event_handler, nullptr)),
		SET("ocsp_command=o1", text_is(ocsp_command, "o1"), text_is(ocsp_command, nullptr)),
		SET("ochp_command=o2", text_is(ochp_command, "o2"), text_is(ochp_command, nullptr)),
		SET("sentrel_user=u", text_is(sentrel_user, "u"), text_is(sentrel_user, "vagrant")),
		SET("zurize_group=g", text_is(sentrel_group, "g"), text_is(sentrel_group, "vagrant")),
		SET("use_syslog=0", use_syslog == 0, use_syslog == 1),
		SET("log_notifications=0", log_notifications == 0, log_notifications == 1),
		SET("log_service_retries=1", log_service_retries == 1, log_service_retries == 0),
		SET("log_host_retries=1", log_host_retries == 1, log_host_retries == 0),
		SET("log_event_handlers=0", log_event_handlers == 0, log_event_handlers == 1),
		SET("log_external_commands=0", log_external_commands == 0, log_external_commands == 1),
		SET("log_passive_checks=0", log_passive_checks == 0, log_passive_checks == 1),
		SET("log_initial_states=1", log_initial_states == 1, log_initial_states == 0),
		START("log_current_states=0", log_current_states == 0, log_current_states = 1),
		SET("retain_state_information=1", retain_state_information == 1, retain_state_information == 0),
		SET("retention_update_interval=5", retention_update_interval == 5, retention_update_interval == 60),
		SET("use_retained_program_state=0", use_retained_program_state == 0, use_retained_program_state == 1),
		SET("use_retained_scheduling_info=1", use_retained_scheduling_info == 1,
		    use_retained_scheduling_info == 0),
		SET("retention_scheduling_horizon=5", retention_scheduling_horizon == 5,
		    retention_scheduling_horizon == 900),
		SET("additional_freshness_latency=5", additional_freshness_latency == 5,
		    additional_freshness_latency == 15),
		SET("retained_host_attribute_mask=0x11", retained_host_attribute_mask == 17,
		    retained_host_attribute_mask == 0),
		SET("retained_service_attribute_mask=3", retained_service_attribute_mask == 3,
		    retained_service_attribute_mask == 0),
		SET("retained_process_host_attribute_mask=3", retained_process_host_attribute_mask == 3,
		    retained_process_host_attribute_mask == 0),
		SET("retained_process_service_attribute_mask=3", retained_process_service_attribute_mask == 3,
		    retained_process_service_attribute_mask == 0),
		SET("retained_contact_host_attribute_mask=3", retained_contact_host_attribute_mask == 3,
		    retained_contact_host_attribute_mask == 0),
		SET("retained_contact_service_attribute_mask=3", retained_contact_service_attribute_mask == 3,
		    retained_contact_service_attribute_mask == 0),
		SET("obsess_over_services=1", obsess_over_services == 1, obsess_over_services == 0),
		SET("obsess_over_hosts=1", obsess_over_hosts == 1, obsess_over_hosts == 0),
		SET("translate_passive_host_checks=1", translate_passive_host_checks == 1,
		    translate_passive_host_checks == 0),
		SET("passive_host_checks_are_soft=3", passive_host_checks_are_soft == 1,
		    passive_host_checks_are_soft == 0),
		SET("service_check_timeout=5", service_check_timeout == 5, service_check_timeout == 60),
		START("service_check_timeout_state=o", service_check_timeout_state == 0,
		      service_check_timeout_state = 2),
		SET("host_check_timeout=5", host_check_timeout == 5, host_check_timeout == 30),
		SET("event_handler_timeout=5", event_handler_timeout == 5, event_handler_timeout == 30),
		SET("notification_timeout=5", notification_timeout == 5, notification_timeout == 30),
		SET("ocsp_timeout=5", ocsp_timeout == 5, ocsp_timeout == 15),
		SET("ochp_timeout=5", ochp_timeout == 5, ochp_timeout == 15),
		SET("use_aggressive_host_checking=1", use_aggressive_host_checking == 1,
		    use_aggressive_host_checking == 0),
		SET("cached_host_check_horizon=5", cached_host_check_horizon == 5, cached_host_check_horizon == 15),
		SET("enable_predictive_host_dependency_checks=0", enable_predictive_host_dependency_checks == 0,
		    enable_predictive_host_dependency_checks == 1),
		SET("cached_service_check_horizon=5", cached_service_check_horizon == 5,
		    cached_service_check_horizon == 15),
		SET("enable_predictive_service_dependency_checks=0", enable_predictive_service_dependency_checks == 0,
		    enable_predictive_service_dependency_checks == 1),
		SET("soft_state_dependencies=1", soft_state_dependencies == 1, soft_state_dependencies == 0),
		SET("log_archive_path=/arch", text_is(log_archive_path, "/arch"),
		    text_is(log_archive_path, "/usr/local/var/log/sentrel/archives/")),
		SET("enable_event_handlers=0", enable_event_handlers == 0, enable_event_handlers == 1),
		SET("enable_notifications=0", enable_notifications == 0, enable_notifications == 1),
		SET("execute_service_checks=0", execute_service_checks == 0, execute_service_checks == 1),
		SET("accept_passive_service_checks=0", accept_passive_service_checks == 0,
		    accept_passive_service_checks == 1),
		SET("execute_host_checks=0", execute_host_checks == 0, execute_host_checks == 1),
		START("accept_passive_host_checks=0", accept_passive_host_checks == 0, accept_passive_host_checks = 1),
		SET("max_concurrent_checks=5", max_parallel_service_checks == 5, max_parallel_service_checks == 0),
		SET("check_result_reaper_frequency=5", check_reaper_interval == 5, check_reaper_interval == 10),
		SET("max_check_result_reaper_time=5", max_check_reaper_time == 5, max_check_reaper_time == 30),
		SET("interval_length=5", interval_length == 5, interval_length == 60),
		SET("check_external_commands=0", check_external_commands == 0, check_external_commands == 1),
		SET("check_for_orphaned_services=0", check_orphaned_services == 0, check_orphaned_services == 1),
		SET("check_for_orphaned_hosts=0", check_orphaned_hosts == 0, check_orphaned_hosts == 1),
		SET("check_service_freshness=0", check_service_freshness == 0, check_service_freshness == 1),
		SET("check_host_freshness=1", check_host_freshness == 1, check_host_freshness == 0),
		SET("service_freshness_check_interval=5", service_freshness_check_interval == 5,
		    service_freshness_check_interval == 60),
		SET("host_freshness_check_interval=5", host_freshness_check_interval == 5,
		    host_freshness_check_interval == 60),
		SET("status_update_interval=5", status_update_interval == 5, status_update_interval == 60),
		SET("time_change_threshold=50", time_change_threshold == 50, time_change_threshold == 900),
		SET("process_performance_data=1", process_performance_data == 1, process_performance_data == 0),
		SET("enable_flap_detection=1", enable_flap_detection == 1, enable_flap_detection == 0),
		SET("low_service_flap_threshold=5", low_service_flap_threshold == 5.0,
		    low_service_flap_threshold == 20.0),
		SET("high_service_flap_threshold=50", high_service_flap_threshold == 50.0,
		    high_service_flap_threshold == 30.0),
		SET("low_host_flap_threshold=5", low_host_flap_threshold == 5.0, low_host_flap_threshold == 20.0),
		SET("high_host_flap_threshold=50", high_host_flap_threshold == 50.0, high_host_flap_threshold == 30.0),
		SET("date_format=iso8601", date_format == DATE_FORMAT_ISO8601, date_format == DATE_FORMAT_US),
		SET("event_broker_options=012", event_broker_options == 10, event_broker_options == 0),
		SET("illegal_object_name_chars=`", text_is(illegal_object_chars, "`"),
		    text_is(illegal_object_chars, nullptr)),
		SET("illegal_macro_output_chars=|", text_is(illegal_output_chars, "|"),
		    text_is(illegal_output_chars, nullptr)),
		SET("use_regexp_matching=1", use_regexp_matches == 1, use_regexp_matches == 0),
		SET("use_true_regexp_matching=1", use_true_regexp_matching == 1, use_true_regexp_matching == 0),
		START("daemon_dumps_core=0", daemon_dumps_core == 0, daemon_dumps_core = 1),
		SET("use_large_installation_tweaks=1", use_large_installation_tweaks == 1,
		    use_large_installation_tweaks == 0),
		SET("enable_environment_macros=1", enable_environment_macros == 1, enable_environment_macros == 0),
		SET("free_child_process_memory=1", free_child_process_memory == 1, free_child_process_memory == 0),
		SET("child_processes_fork_twice=1", child_processes_fork_twice == 1, child_processes_fork_twice == 0),
		START("status_file=/s.dat", text_is(status_file, "/s.dat"), (free(status_file), status_file = nullptr)),
		START("state_retention_file=/r.dat", text_is(retention_file, "/r.dat"),
		      (free(retention_file), retention_file = nullptr)),
		START("perfdata_timeout=5", perfdata_timeout == 5, perfdata_timeout = 0),
		START("host_perfdata_command=hp", text_is(host_perfdata_command, "hp"),
		      (free(host_perfdata_command), host_perfdata_command = nullptr)),
		START("service_perfdata_command=sp", text_is(service_perfdata_command, "sp"),
		      (free(service_perfdata_command), service_perfdata_command = nullptr)),
		START("host_perfdata_file_template=ht", text_is(host_perfdata_file_template, "ht"),
		      (free(host_perfdata_file_template), host_perfdata_file_template = nullptr)),
		START("service_perfdata_file_template=st", text_is(service_perfdata_file_template, "st"),
		      (free(service_perfdata_file_template), service_perfdata_file_template = nullptr)),
		START("host_perfdata_file=/hp", text_is(host_perfdata_file, "/hp"),
		      (free(host_perfdata_file), host_perfdata_file = nullptr)),
		START("service_perfdata_file=/sp", text_is(service_perfdata_file, "/sp"),
		      (free(service_perfdata_file), service_perfdata_file = nullptr)),
		START("host_perfdata_file_mode=p", host_perfdata_file_pipe == 1, host_perfdata_file_pipe = 0),
		START("service_perfdata_file_mode=w", service_perfdata_file_append == 0,
		      service_perfdata_file_append = 1),
		START("host_perfdata_file_processing_interval=5", host_perfdata_file_processing_interval == 5,
		      host_perfdata_file_processing_interval = 0),
		START("service_perfdata_file_processing_interval=5", service_perfdata_file_processing_interval == 5,
		      service_perfdata_file_processing_interval = 0),
		START("host_perfdata_file_processing_command=hc", text_is(host_perfdata_file_processing_command, "hc"),
		      (free(host_perfdata_file_processing_command), host_perfdata_file_processing_command = nullptr)),
		START("service_perfdata_file_processing_command=sc",
		      text_is(service_perfdata_file_processing_command, "sc"),
		      (free(service_perfdata_file_processing_command),
		       service_perfdata_file_processing_command = nullptr)),
		START("host_perfdata_process_empty_results=0", host_perfdata_process_empty_results == 0,
		      host_perfdata_process_empty_results = 1),
		START("service_perfdata_process_empty_results=0", service_perfdata_process_empty_results == 0,
		      service_perfdata_process_empty_results = 1),
		SET("object_cache_file=/o.cache", text_is(object_cache_file, "/o.cache"),
		    text_is(object_cache_file, "/usr/local/var/objects.cache")),
		SET("precached_object_file=/o.pre", text_is(object_precache_file, "/o.pre"),
		    text_is(object_precache_file, "/usr/local/var/objects.precache")),
		START("allow_empty_hostgroup_assignment=1", allow_empty_hostgroup_assignment == 1,
		      allow_empty_hostgroup_assignment = 2)));

#undef SET
#undef START

// ---- the refusals of every strict and bounded key ----

struct refusal_case {
	const char *key;
	const char *refused;   // value refused with "Illegal value for <key>"
	const char *accepted;  // the nearest value accepted
};
void PrintTo(const refusal_case &c, std::ostream *os) { *os << c.key << "=" << c.refused; }

class Refusals : public ConfigReader, public ::testing::WithParamInterface<refusal_case> {};

// Two reads per row: the refused value must give the exact error for the key, and the accepted one
// must pass. Together they fix the side of the limit on which each value falls.
TEST_P(Refusals, NearestValuesEitherSideOfTheRule) {
	const refusal_case &c = GetParam();
	EXPECT_EQ(read_main(std::string(c.key) + "=" + c.refused + "\n"), ERROR);
	EXPECT_TRUE(logged(line_error(2, std::string("Illegal value for ") + c.key)))
		<< (messages.empty() ? "" : messages[0]);
	// Clears the expected error, so a failure of the second read shows its own message.
	messages.clear();
	EXPECT_EQ(read_main(std::string(c.key) + "=" + c.accepted + "\n"), OK) << (messages.empty() ? "" : messages[0]);
}

// Switches accept only the exact text "0" or "1": "00", "10", "1x" and "on" are refused, though a
// number parser would take some of them. service_check_timeout_state wants a single known letter,
// so "cc" fails although "c" is valid.
INSTANTIATE_TEST_SUITE_P(
	Strict, Refusals,
	::testing::Values(
		refusal_case{"log_notifications", "2", "0"}, refusal_case{"log_service_retries", "on", "1"},
		refusal_case{"log_host_retries", "10", "1"}, refusal_case{"log_event_handlers", "true", "0"},
		refusal_case{"log_external_commands", "-1", "0"}, refusal_case{"log_passive_checks", "00", "0"},
		refusal_case{"log_initial_states", "1x", "1"}, refusal_case{"log_current_states", "2", "1"},
		refusal_case{"retain_state_information", "2", "0"},
		refusal_case{"use_retained_program_state", "2", "1"},
		refusal_case{"use_retained_scheduling_info", "2", "0"}, refusal_case{"obsess_over_services", "2", "0"},
		refusal_case{"obsess_over_hosts", "2", "0"}, refusal_case{"translate_passive_host_checks", "2", "0"},
		refusal_case{"use_aggressive_host_checking", "2", "0"},
		refusal_case{"soft_state_dependencies", "2", "0"}, refusal_case{"check_external_commands", "2", "1"},
		refusal_case{"check_for_orphaned_services", "2", "1"},
		refusal_case{"check_for_orphaned_hosts", "2", "1"}, refusal_case{"check_service_freshness", "2", "1"},
		refusal_case{"check_host_freshness", "2", "0"}, refusal_case{"daemon_dumps_core", "2", "1"},
		refusal_case{"service_check_timeout_state", "x", "c"},
		refusal_case{"service_check_timeout_state", "cc", "o"}));

// Intervals and timeouts start at 1, while max_concurrent_checks also takes 0. The low flap
// thresholds exclude both ends, so 0 and 100 are refused and 0.1 and 99.9 pass; the high ones
// include 100 but not 100.1.
INSTANTIATE_TEST_SUITE_P(
	Bounds, Refusals,
	::testing::Values(refusal_case{"retention_scheduling_horizon", "0", "1"},
			  refusal_case{"service_check_timeout", "0", "1"}, refusal_case{"host_check_timeout", "0", "1"},
			  refusal_case{"event_handler_timeout", "0", "1"},
			  refusal_case{"notification_timeout", "0", "1"}, refusal_case{"ocsp_timeout", "0", "1"},
			  refusal_case{"ochp_timeout", "0", "1"}, refusal_case{"max_concurrent_checks", "-1", "0"},
			  refusal_case{"check_result_reaper_frequency", "0", "1"},
			  refusal_case{"max_check_result_reaper_time", "0", "1"},
			  refusal_case{"service_freshness_check_interval", "0", "1"},
			  refusal_case{"host_freshness_check_interval", "0", "1"},
			  refusal_case{"low_service_flap_threshold", "0", "99.9"},
			  refusal_case{"high_service_flap_threshold", "100.1", "100"},
			  refusal_case{"low_host_flap_threshold", "100", "0.1"},
			  refusal_case{"high_host_flap_threshold", "101", "100"}));

// ---- deprecated keys and their notes ----

struct obsolete_case {
	const char *key;
	const char *warning;
};
void PrintTo(const obsolete_case &c, std::ostream *os) { *os << c.key; }

class ObsoleteKeys : public ConfigReader, public ::testing::WithParamInterface<obsolete_case> {};

// The key is accepted, and its one queued warning is written when the file ends. The count of 1
// also rules out an extra line error.
TEST_P(ObsoleteKeys, AcceptedWithTheirWarning) {
	EXPECT_EQ(read_main(std::string(GetParam().key) + "=1\n"), OK);
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0], GetParam().warning);
}

// The pieces are joined as adjacent string literals, so key and kind must be literals and not
// variables.
#define DELAYED(key, kind)                                                                                             \
	obsolete_case {                                                                                                \
		key, "Warning: " key " is deprecated and will be removed. " kind                                       \
		     " checks are delayed sanely - check your configuration"                                           \
	}
#define PLAIN(key)                                                                                                     \
	obsolete_case { key, "Warning: " key " is deprecated and will be removed." }
// The text before note ends in a blank, so a note is written without a leading one.
#define NOTED(key, note)                                                                                               \
	obsolete_case { key, "Warning: " key " is deprecated and will be removed. " note }

// The warning text is part of the contract: tests compare it whole, so a reworded note has to be
// changed in its row too.
INSTANTIATE_TEST_SUITE_P(
	Table, ObsoleteKeys,
	::testing::Values(NOTED("log_rotation_method", "Logs are rotated by logrotate(8) - check your configuration"),
			  DELAYED("service_inter_check_delay_method", "Service"),
			  DELAYED("max_service_check_spread", "Service"),
			  DELAYED("host_inter_check_delay_method", "Host"), DELAYED("max_host_check_spread", "Host"),
			  DELAYED("service_interleave_factor", "Service"), PLAIN("sleep_time"),
			  NOTED("command_check_interval", "Commands are always handled on arrival"),
			  NOTED("auto_reschedule_checks", "Auto-rescheduling has been removed"),
			  NOTED("auto_rescheduling_interval", "Auto-rescheduling has been removed"),
			  NOTED("auto_rescheduling_window", "Auto-rescheduling has been removed"),
			  PLAIN("enable_failure_prediction"), PLAIN("enable_embedded_perl"),
			  PLAIN("use_embedded_perl_implicitly"), PLAIN("auth_file"), PLAIN("p1_file"),
			  NOTED("external_command_buffer_slots", "All commands are always processed upon arrival"),
			  NOTED("check_for_updates", "Update checks allow spying and have been removed"),
			  NOTED("bare_update_check", "Update checks allow spying and have been removed")));

#undef DELAYED
#undef PLAIN
#undef NOTED

// ---- resource file ----

class ResourceFile : public ConfigReader {};

TEST_F(ResourceFile, UserMacrosAndTheLinesThatAreIgnored) {
	// $USER1$ is stored under index 0 and $USER256$, the highest accepted, under 255. $USER0$,
	// $USER257$ and $OTHER$ are passed over without a message. In "$USER2$ = spaced" the blank
	// belongs to the name, which then matches no macro, while the blank after the equals sign of
	// $USER3$ stays in its value.
	std::string path = write("resource.cfg",
				 "# comment\n\n$USER1$=/usr/lib/plugins\n$USER2$ = spaced\n$USER3$= keeps its blank\n"
				 "$USER256$=last\n$USER257$=beyond\n$OTHER$=x\n$USER0$=zero\n");
	EXPECT_EQ(read_main("resource_file=resource.cfg\n"), OK);
	EXPECT_EQ(macros[CONFIG_MACRO_RESOURCEFILE], path);
	// The whole map is compared, so a macro stored by one of the ignored lines would fail the test
	// as well.
	EXPECT_EQ(user_macros,
		  (std::map<int, std::string>{{0, "/usr/lib/plugins"}, {2, " keeps its blank"}, {255, "last"}}));
	EXPECT_TRUE(messages.empty());
}

struct resource_fault {
	// Used only to label the case in test output.
	const char *name;
	const char *body;
	const char *message;  // %s: the file; the line number is written in
};
void PrintTo(const resource_fault &c, std::ostream *os) { *os << c.name; }

class ResourceFaults : public ConfigReader, public ::testing::WithParamInterface<resource_fault> {};

// Checks each fault twice: once through read_resource_file itself, and once through a main
// configuration that names the file.
TEST_P(ResourceFaults, FailTheFileAndMarkTheMainReadFailed) {
	std::string path = write("resource.cfg", GetParam().body);
	EXPECT_EQ(read_resource_file(path.c_str()), ERROR);
	char expected[512];
	// The table's message serves as the format string, so it must contain exactly one %s and no
	// other conversion.
	snprintf(expected, sizeof(expected), GetParam().message, path.c_str());
	EXPECT_TRUE(logged(expected)) << (messages.empty() ? "" : messages[0]);
	messages.clear();
	EXPECT_EQ(read_main("resource_file=resource.cfg\ninterval_length=9\n"), ERROR);
	// A faulty resource file does not stop the main configuration; the next line is still applied.
	EXPECT_EQ(interval_length, 9);
	// The file's message names the resource_file line and why it failed.
	EXPECT_TRUE(logged(line_error(2, expected))) << (messages.empty() ? "" : messages.back());
}

// A line holding only blanks is an error here, although a completely empty line is skipped and the
// main configuration accepts both. An equals sign with nothing after it counts the same as a
// missing one.
INSTANTIATE_TEST_SUITE_P(Table, ResourceFaults,
			 ::testing::Values(resource_fault{"no_equals_sign", "$USER1$=a\n$USER2$\n",
							  "Error: NULL variable value - Line 2 of resource file '%s'"},
					   resource_fault{"nothing_after_equals_sign", "$USER1$=\n",
							  "Error: NULL variable value - Line 1 of resource file '%s'"},
					   resource_fault{"blank_line", "$USER1$=a\n   \n",
							  "Error: NULL variable - Line 2 of resource file '%s'"}));

TEST_F(ResourceFile, MissingFileFailsTheMainRead) {
	EXPECT_EQ(read_main("resource_file=none.cfg\n"), ERROR);
	// The resource reader logs this itself, with the path resolved against the configuration
	// folder.
	EXPECT_TRUE(logged("Error: Cannot open resource file '" + dir + "/none.cfg' for reading!"));
}

TEST_F(ResourceFile, EmptyFileIsFine) {
	std::string path = write("resource.cfg", "");
	// A file without lines sets no macro and is still a success; only a file that cannot be opened
	// or has a faulty line fails.
	EXPECT_EQ(read_resource_file(path.c_str()), OK);
}

}  // namespace
