// Checks run by the real sentrel program through its worker processes, with real and
// scripted plugins: states and their alert lines, time-outs, return-code texts, reachability
// through parents, spool results, a worker's death and execution dependencies.
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sentrel_scenario.h"

namespace {

using namespace scenario;
using site::testing::FileExists;
using site::testing::ReadFile;
using site::testing::WaitFor;
using site::testing::WriteFile;

// What a check's plugin does, and the alert lines that follow in the log, in order.
struct alert_case {
	// Becomes the end of the test's name through the generator that closes the suite below, so it
	// must be unique there and hold only letters, digits and underscores.
	const char *name;
	const char *service;  // the service's lines after "service_description X"
	// Searched for as plain substrings, so an entry may stop before a part that varies: "timed out
	// after" leaves the number of seconds open.
	std::vector<std::string> lines;
	// Text for the main configuration, handed on as the second argument of write_site; a setting
	// brings its own newline.
	const char *main_extra = "";
};
void PrintTo(const alert_case &c, std::ostream *os) { *os << c.name; }

// Scenario is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second ::testing::Test base.
class Alerts : public Scenario, public ::testing::WithParamInterface<alert_case> {};

TEST_P(Alerts, PluginOutcomesBecomeStatesInTheLog) {
	const alert_case &c = GetParam();
	SCOPED_TRACE(c.name);
	// All three scripts are written for every case, and the case's check_command picks one or
	// none. Thirty seconds is far beyond the one-second limit of the TimeOut case, so the check
	// has to be cut off.
	script("slow", "sleep 30\necho never");
	// A shell whose exec finds no such file ends with 127, the code the MissingPlugin case expects
	// in the log.
	script("missing", "exec /nonexistent/plugin");
	// Here the file exists but is no program, which a shell reports as 126 and not 127.
	script("noexec", "exec " + dir.File("resource.cfg"));
	write_site(std::string("define service {\n use svctpl\n host_name h1\n service_description s1\n") + c.service +
			   "\n}\n",
		   c.main_extra);
	start();
	size_t at = 0;
	for (const std::string &line : c.lines) {
		ASSERT_TRUE(wait_logged(line));
		// The search starts at the top of the log each time, so the first appearances are
		// compared: the line for attempt 2 must first appear no earlier than the one for attempt
		// 1.
		size_t pos = log().find(line);
		EXPECT_GE(pos, at) << line << " came before the line that should precede it";
		at = pos;
	}
	EXPECT_EQ(0, stop());
}

// The first argument of dummy is the state and the second its text: dummy!2!disk full is logged as
// CRITICAL with "CRITICAL: disk full". With three attempts allowed, numbers 1 and 2 are SOFT and
// the third is HARD; the other cases expect HARD at attempt 1.
INSTANTIATE_TEST_SUITE_P(
	Checks, Alerts,
	::testing::Values(
		alert_case{"SoftToHardWithRetries",
			   " check_command dummy!2!disk full\n max_check_attempts 3",
			   {"SERVICE ALERT: h1;s1;CRITICAL;SOFT;1;CRITICAL: disk full",
			    "SERVICE ALERT: h1;s1;CRITICAL;SOFT;2;CRITICAL: disk full",
			    "SERVICE ALERT: h1;s1;CRITICAL;HARD;3;CRITICAL: disk full"}},
		alert_case{"WarningIsHardAtOnceWithOneAttempt",
			   " check_command dummy!1!slow disk",
			   {"SERVICE ALERT: h1;s1;WARNING;HARD;1;WARNING: slow disk"}},
		alert_case{"TimeOut",
			   " check_command script!slow",
			   {"Warning: Check of service 's1' on host 'h1' timed out after",
			    "SERVICE ALERT: h1;s1;CRITICAL;HARD;1;(Service check timed out after"},
			   "service_check_timeout=1\n"},
		alert_case{"MissingPlugin",
			   " check_command script!missing",
			   {"Warning: Return code of 127 for check of service 's1' on host 'h1' was out of bounds.",
			    "SERVICE ALERT: h1;s1;CRITICAL;HARD;1;(Return code of 127 is out of bounds - plugin may be "
			    "missing)"}},
		alert_case{"PluginNotExecutable",
			   " check_command script!noexec",
			   {"SERVICE ALERT: h1;s1;CRITICAL;HARD;1;(Return code of 126 is out of bounds"}},
		alert_case{"PluginMissingFromItsPath",
			   " check_command script!no-such-plugin",
			   {"SERVICE ALERT: h1;s1;CRITICAL;HARD;1;(Return code of 127 is out of bounds - plugin may be "
			    "missing)"}}),
	[](const ::testing::TestParamInfo<alert_case> &info) { return std::string(info.param.name); });

TEST_F(Scenario, AHostBehindADownParentIsUnreachable) {
	// Both hosts' checks return 2, so the parents line is what makes one DOWN and the other
	// UNREACHABLE.
	write_site(R"(
define host {
	use hosttpl
	host_name router
	check_command dummy!2!router down
	check_interval 2
}
define host {
	use hosttpl
	host_name behind
	parents router
	check_command dummy!2!no answer
	check_interval 2
}
)");
	start();
	ASSERT_TRUE(wait_logged("HOST ALERT: router;DOWN;HARD;1;CRITICAL: router down"));
	ASSERT_TRUE(wait_logged("HOST ALERT: behind;UNREACHABLE;HARD;1;CRITICAL: no answer"));
	// The router's definition names no parent, so nothing stands in front of it that could make it
	// unreachable.
	EXPECT_FALSE(logged("HOST ALERT: router;UNREACHABLE"));
	EXPECT_EQ(0, stop());
}

TEST_F(Scenario, ResultsDroppedIntoTheSpoolFolderAreProcessed) {
	// With active checks off and a command that would report 0, the CRITICAL alert can only come
	// from the spool file.
	write_site(R"(
define service {
	use svctpl
	host_name h1
	service_description passive
	check_command dummy!0!never run
	active_checks_enabled 0
	passive_checks_enabled 1
}
)");
	start();
	ASSERT_TRUE(wait_logged("Successfully registered manager"));
	// The result is written in full before its .ok companion appears, so a reader that waits for
	// the companion cannot pick up half a file. Keep this order.
	WriteFile(dir.File("spool/cAb12Cd"), "host_name=h1\nservice_description=passive\ncheck_type=1\n"
					     "return_code=2\noutput=CRITICAL - from the spool\n");
	WriteFile(dir.File("spool/cAb12Cd.ok"), "");
	ASSERT_TRUE(wait_logged("SERVICE ALERT: h1;passive;CRITICAL;HARD;1;CRITICAL - from the spool"));
	// The alert alone does not show that the file was used up; a result left in the folder could
	// be taken in again.
	EXPECT_TRUE(WaitFor([&] { return !FileExists(dir.File("spool/cAb12Cd")); }));
	EXPECT_EQ(0, stop());
}

TEST_F(Scenario, AKilledWorkerIsReplacedAndChecksGoOn) {
	// Each run appends "run" and a newline, four bytes, so the file's size divided by four is the
	// number of runs.
	script("count", "echo run >> " + dir.File("runs.txt") + "\necho OK");
	write_site("define service {\n use svctpl\n host_name h1\n service_description counted\n"
		   " check_command script!count\n}\n");
	start();
	ASSERT_TRUE(wait_logged("wproc: Registry request: name="));
	std::smatch m;
	// The match results point into this string, so it must be a named copy that outlives them.
	std::string text = log();
	ASSERT_TRUE(std::regex_search(text, m, std::regex("Registry request: name=[^;]*;pid=([0-9]+)")));
	pid_t worker = (pid_t)std::stol(m[1]);
	// SIGKILL cannot be caught, so the worker gets no chance to sign off and the core has to
	// notice the loss by itself.
	ASSERT_EQ(0, kill(worker, SIGKILL));
	ASSERT_TRUE(wait_logged("wproc: Socket to worker"));
	// Checks keep running after the death: the counter file grows further.
	ASSERT_TRUE(WaitFor([&] { return FileExists(dir.File("runs.txt")); }, 20000));
	size_t runs = ReadFile(dir.File("runs.txt")).size();
	// More than 8 extra bytes at four a run means at least three further runs: from a size of 4,
	// the file has to reach 16.
	EXPECT_TRUE(WaitFor([&] { return ReadFile(dir.File("runs.txt")).size() > runs + 8; }, 20000));
	EXPECT_TRUE(core->running());
	EXPECT_EQ(0, stop());
}

// A dependent whose master is in a failing state is never checked while the master is.
TEST_F(Scenario, AFailedExecutionDependencyStopsTheCheck) {
	script("master", "echo run >> " + dir.File("master.txt") + "\necho OK");
	script("dependent", "echo run >> " + dir.File("dependent.txt") + "\necho OK");
	// The master's script reports OK, and the failure criterion "o" makes OK the very state that
	// holds the dependent back.
	write_site(R"(
define service {
	use svctpl
	host_name h1
	service_description master
	check_command script!master
}
define service {
	use svctpl
	host_name h1
	service_description dependent
	check_command script!dependent
}
define servicedependency {
	host_name h1
	service_description master
	dependent_host_name h1
	dependent_service_description dependent
	execution_failure_criteria o
}
)");
	start();
	// Sixteen bytes are four runs of the master. Both services use the same template, so by then
	// the dependent has had time to come due as well.
	ASSERT_TRUE(WaitFor([&] { return ReadFile(dir.File("master.txt")).size() >= 4 * 4; }, 20000)) << log();
	// The script creates the file on its first run, so a missing file means it never ran.
	EXPECT_FALSE(FileExists(dir.File("dependent.txt")));
	EXPECT_EQ(0, stop());
}

}  // namespace
