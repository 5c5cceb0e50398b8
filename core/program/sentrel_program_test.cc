// The sentrel program run as a process on the fixture files in testdata/config.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include "program_testing.h"

namespace {

using program_testing::run_result;
using program_testing::run_sentrel;
using program_testing::slurp;

// An empty name gives the folder itself with its trailing slash, which is what @DIR@ stands for in
// the expected lines.
std::string config_path(const std::string &name) { return std::string(SENTREL_TESTDATA) + "/config/" + name; }

struct verify_case {
	const char *file;
	int status;
	std::vector<std::string> lines;  // each must appear on standard output, in this order
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// verify_case; a failure then names the file instead of dumping bytes.
void PrintTo(const verify_case &c, std::ostream *os) { *os << c.file; }

class VerifyRun : public ::testing::TestWithParam<verify_case> {};

TEST_P(VerifyRun, PrintsMessagesSummaryAndStatus) {
	const verify_case &c = GetParam();
	run_result r = run_sentrel({"-v", config_path(c.file)});
	EXPECT_EQ(r.status, c.status) << r.out << r.err;
	size_t at = 0;
	// Taken by value, because the placeholder is replaced in the copy while the parameter stays
	// const.
	for (std::string line : c.lines) {
		size_t pos;
		// Repeats because one line can hold the placeholder twice, as in the missing_resource.cfg
		// case. It ends only if the folder's path does not contain @DIR@ itself.
		while ((pos = line.find("@DIR@")) != std::string::npos)
			line.replace(pos, 5, config_path(""));
		// The newline ties the match to the end of a line. In the missing_resource.cfg case the
		// first message also occurs inside the second, but there a bracket follows it.
		size_t found = r.out.find(line + "\n", at);
		ASSERT_NE(found, std::string::npos) << "missing: " << line << "\nin:\n" << r.out;
		// Moving past each match enforces the order and keeps one printed line from serving two
		// expected ones.
		at = found + line.size();
	}
	// The summary is the last line.
	std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
	// The search for the last line starts two characters from the end to skip the final newline.
	// If no earlier newline exists, npos + 1 wraps to 0 and the whole output is taken. rfind with
	// position 0 then works as a "starts with" test.
	EXPECT_EQ(last.rfind("Total Warnings: ", 0), 0u) << r.out;
}

// Warnings leave the exit status at 0 and one error makes it 1. The missing resource file counts
// as two errors: once for the file that cannot be opened and once for the configuration line that
// names it.
INSTANTIATE_TEST_SUITE_P(
	Fixtures, VerifyRun,
	::testing::Values(verify_case{"sound.cfg", 0, {"Total Warnings: 0, Total Errors: 0"}},
			  verify_case{"deprecated.cfg",
				      0,
				      {"Warning: log_rotation_method is deprecated and will be removed. Logs are "
				       "rotated by logrotate(8) - check your configuration",
				       "Warning: sleep_time is deprecated and will be removed.",
				       "Total Warnings: 2, Total Errors: 0"}},
			  verify_case{"bad_value.cfg",
				      1,
				      {"Error in configuration file '@DIR@bad_value.cfg' - Line 3 (Illegal value for "
				       "interval_length)",
				       "Total Warnings: 0, Total Errors: 1"}},
			  verify_case{"unknown_key.cfg",
				      1,
				      {"Error in configuration file '@DIR@unknown_key.cfg' - Line 3 (UNKNOWN VARIABLE)",
				       "Total Warnings: 0, Total Errors: 1"}},
			  verify_case{"missing_resource.cfg",
				      1,
				      {"Error: Cannot open resource file '@DIR@no-such-resource.cfg' for reading!",
				       "Error in configuration file '@DIR@missing_resource.cfg' - Line 2 (Error: "
				       "Cannot open resource file '@DIR@no-such-resource.cfg' for reading!)",
				       "Total Warnings: 0, Total Errors: 2"}},
			  verify_case{"twice.cfg",
				      1,
				      {"Error in configuration file '@DIR@twice.cfg' - Line 3 (Error: File "
				       "@DIR@extra.cfg explicitly included more than once)",
				       "Total Warnings: 0, Total Errors: 1"}},
			  verify_case{
				  "no-such-file.cfg",
				  1,
				  {"Error: Cannot open main configuration file '@DIR@no-such-file.cfg' for reading!",
				   "Total Warnings: 0, Total Errors: 1"}}));

// The parameterised tests above run under the name Fixtures/VerifyRun, so this plain test can use
// VerifyRun without a clash of fixtures.
TEST(VerifyRun, WritesNoFile) {
	// sound.cfg names a log file beside itself; verification must leave it unwritten.
	std::string log = config_path("sentrel.log");
	// A log left by something else would fail the last check; if there is none, the failed unlink
	// does not matter.
	unlink(log.c_str());
	run_result r = run_sentrel({"-v", config_path("sound.cfg")});
	EXPECT_EQ(r.status, 0) << r.out;
	EXPECT_NE(access(log.c_str(), F_OK), 0);
}

struct usage_case {
	// The arguments after the program's name; an empty list is the bare command.
	std::vector<std::string> args;
	int status;
	const char *out_has;  // expected on standard output ("" for none)
	const char *err_has;  // expected on standard error ("" for none)
};
void PrintTo(const usage_case &c, std::ostream *os) {
	for (const std::string &a : c.args)
		*os << a << ' ';
}

class CommandLine : public ::testing::TestWithParam<usage_case> {};

TEST_P(CommandLine, ExitStatusAndText) {
	const usage_case &c = GetParam();
	run_result r = run_sentrel(c.args);
	EXPECT_EQ(r.status, c.status);
	EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
	EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
	// An empty text is found in any output, so the search above cannot show that nothing was
	// printed; this does.
	if (!*c.out_has) {
		EXPECT_EQ(r.out, "");
	}
}

// Each refused form fails at its own point of sentrel_parse_args: "-v" alone ends without an
// argument, a second file meets one already set, "--help extra" misses the exact count and is then
// refused for its dash, and "--worker" lacks its socket.
INSTANTIATE_TEST_SUITE_P(Forms, CommandLine,
			 ::testing::Values(usage_case{{"--help"}, 0, "Usage: sentrel [-d] <main.cfg>", ""},
					   usage_case{{"--version"}, 0, SENTREL_PROJECT_VERSION "-source", ""},
					   usage_case{{}, 2, "", "Usage: sentrel"},
					   usage_case{{"-x", "main.cfg"}, 2, "", "Usage: sentrel"},
					   usage_case{{"-v"}, 2, "", "Usage: sentrel"},
					   usage_case{{"-v", "a.cfg", "b.cfg"}, 2, "", "Usage: sentrel"},
					   usage_case{{"--help", "extra"}, 2, "", "Usage: sentrel"},
					   usage_case{{"--worker"}, 2, "", "Usage: sentrel"}));

// A normal run writes its log, so it runs on a configuration in a folder of its own.
class NormalRun : public ::testing::Test {
protected:
	site::testing::TempDir temp_dir_{"sentrel_run"};  // removed with the fixture
	void SetUp() override { dir = temp_dir_.path(); }
	std::string write_config(const std::string &body) {
		std::ofstream(dir + "/main.cfg") << "log_file=sentrel.log\nuse_syslog=0\n" << body;
		return dir + "/main.cfg";
	}
	std::string dir;
};

TEST_F(NormalRun, RefusesBrokenConfigurationAndLogsWhy) {
	// Even with -d the configuration is checked before the program goes into the background, so
	// the messages and the status of 1 still reach the caller.
	run_result r = run_sentrel({"-d", write_config("interval_length=0\n")});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.out.find("Error in configuration file '" + dir +
			     "/main.cfg' - Line 3 (Illegal value for interval_length)"),
		  std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("Total Warnings: 0, Total Errors: 1"), std::string::npos) << r.out;
	std::string log = slurp(dir + "/sentrel.log");
	// The leading bracket is the end of the entry's time stamp, so the message must be a log entry
	// of its own and not part of another.
	EXPECT_NE(log.find("] Error in configuration file '" + dir +
			   "/main.cfg' - Line 3 (Illegal value for interval_length)\n"),
		  std::string::npos)
		<< log;
}

}  // namespace
