// The sentrel program's start and stop on a site of the test's own: a daemon stopped by
// SIGTERM, a restart by SIGHUP, a configuration with errors, and the engine's own forcing and
// holding back of checks.
#include <fcntl.h>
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

TEST_F(Scenario, TheConcurrencyCapNudgesChecks) {
	// Three seconds keep the single slot taken while the other services come due; a plugin that
	// ended at once might never meet the cap.
	script("slow", "sleep 3\necho OK");
	std::string services;
	for (int i = 0; i < 4; i++)
		services += "define service {\n use svctpl\n host_name h1\n service_description slow" +
			    std::to_string(i) + "\n check_command script!slow\n}\n";
	write_site(services, "max_concurrent_checks=1\n");
	start();
	// The text stops before the digit, so it matches whichever of slow0 to slow3 is put off.
	ASSERT_TRUE(wait_logged("Max concurrent service checks (1) has been reached.  Nudging h1:slow"));
	EXPECT_EQ(0, stop());
}

TEST_F(Scenario, StaleResultsForceACheck) {
	script("fresh", "echo run >> " + dir.File("runs.txt") + "\necho OK - fresh");
	// Active checks are off and the test sends no passive result, so only the freshness check,
	// with its threshold of two seconds, can cause the script to run.
	write_site(R"(
define service {
	use svctpl
	host_name h1
	service_description passive
	check_command script!fresh
	active_checks_enabled 0
	passive_checks_enabled 1
	check_freshness 1
	freshness_threshold 2
}
)",
		   "check_service_freshness=1\nservice_freshness_check_interval=1\n");
	start();
	ASSERT_TRUE(wait_logged("Warning: The results of service 'passive' on host 'h1' are stale by"));
	// The warning shows that the result was found stale; the file shows that the forced check
	// really ran.
	EXPECT_TRUE(WaitFor([&] { return FileExists(dir.File("runs.txt")); }, 20000)) << log();
	EXPECT_EQ(0, stop());
}

TEST_F(Scenario, ADaemonStopsCleanlyOnSigterm) {
	write_site("define service {\n use svctpl\n host_name h1\n service_description load\n"
		   " check_command dummy!0!fine\n}\n");
	// With -d the started command returns while the core lives on in the background, so its
	// process id has to come from the lock file and not from start().
	program_testing::run_result r = program_testing::run_sentrel({"-d", dir.File("main.cfg")});
	ASSERT_EQ(0, r.status) << r.out << r.err;
	// Waits for content and not just for the file, since std::stol throws on an empty string.
	ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir.File("sentrel.pid")).empty(); }));
	pid_t pid = (pid_t)std::stol(ReadFile(dir.File("sentrel.pid")));
	// Workers register over the query socket, so once this line is logged the socket checked next
	// must exist.
	ASSERT_TRUE(wait_logged("wproc: Registry request"));
	EXPECT_TRUE(FileExists(dir.File("sentrel.qh")));
	ASSERT_EQ(0, kill(pid, SIGTERM));
	// Signal 0 delivers nothing and only asks whether the process exists; the call fails once the
	// daemon is gone.
	EXPECT_TRUE(WaitFor([&] { return kill(pid, 0) != 0; }, 20000));
	// stop_core removes the lock file only for a daemon that stops for good; on a restart it
	// stays.
	EXPECT_FALSE(FileExists(dir.File("sentrel.pid")));
	EXPECT_FALSE(FileExists(dir.File("sentrel.qh")));
	EXPECT_TRUE(logged("Caught 'Terminated', shutting down..."));
	EXPECT_TRUE(logged("Successfully shutdown... (PID=" + std::to_string(pid) + ")"));
}

TEST_F(Scenario, SighupRestartsInTheSameProcess) {
	write_site("");
	start();
	ASSERT_TRUE(wait_logged("wproc: Registry request"));
	ASSERT_EQ(0, kill(core->pid(), SIGHUP));
	ASSERT_TRUE(wait_logged("Caught 'Hangup', restarting..."));
	// The restart goes through execv, which keeps the process id, so both starts log this same
	// line. Finding it twice proves a second start in the same process.
	std::string second_start =
		"Sentrel " SENTREL_PROJECT_VERSION "-source starting... (PID=" + std::to_string(core->pid()) + ")";
	EXPECT_TRUE(WaitFor(
		[&] {
			// One copy of the log serves all the searches, so their positions can be compared
			// while the program goes on writing.
			std::string text = log();
			size_t first = text.find(second_start);
			// Two start lines are not enough: the last manager registration must also follow the
			// last start, so that the new run is well under way before it is stopped.
			return first != std::string::npos && text.find(second_start, first + 1) != std::string::npos &&
			       text.rfind("wproc: Successfully registered manager") > text.rfind(second_start);
		},
		20000))
		<< log();
	EXPECT_TRUE(core->running());
	EXPECT_EQ(0, stop()) << log() << ReadFile(dir.File("console.txt"));
}

// The restart re-executes the program, which loses the descriptor that held the lock; the
// daemon must hold it again, or a second instance could start beside it.
TEST_F(Scenario, ADaemonStillHoldsItsLockAfterARestart) {
	write_site("");
	program_testing::run_result r = program_testing::run_sentrel({"-d", dir.File("main.cfg")});
	ASSERT_EQ(0, r.status) << r.out << r.err;
	ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir.File("sentrel.pid")).empty(); }));
	pid_t pid = (pid_t)std::stol(ReadFile(dir.File("sentrel.pid")));
	ASSERT_TRUE(wait_logged("wproc: Registry request"));
	ASSERT_EQ(0, kill(pid, SIGHUP));
	std::string start_line = "starting... (PID=" + std::to_string(pid) + ")";
	ASSERT_TRUE(WaitFor(
		[&] {
			std::string text = log();
			size_t first = text.find(start_line);
			return first != std::string::npos && text.find(start_line, first + 1) != std::string::npos &&
			       text.rfind("wproc: Successfully registered manager") > text.rfind(start_line);
		},
		20000))
		<< log();
	int fd = open(dir.File("sentrel.pid").c_str(), O_RDWR);
	ASSERT_GE(fd, 0);
	// Zeroed start and length, counted from the beginning of the file, cover the whole file
	// however long it is.
	struct flock probe {};
	probe.l_type = F_WRLCK;
	probe.l_whence = SEEK_SET;
	// F_GETLK takes no lock. It overwrites the probe with a lock that would block it, or sets
	// l_type to F_UNLCK if there is none. A process's own locks never count as blocking, so the
	// question has to come from outside the daemon.
	ASSERT_EQ(0, fcntl(fd, F_GETLK, &probe));
	close(fd);
	EXPECT_EQ(F_WRLCK, probe.l_type) << "nobody holds the lock after the restart";
	// The holder must be the restarted daemon itself, not some other process that has the file
	// locked.
	EXPECT_EQ(pid, probe.l_pid);
	ASSERT_EQ(0, kill(pid, SIGTERM));
	EXPECT_TRUE(WaitFor([&] { return kill(pid, 0) != 0; }, 20000));
}

TEST_F(Scenario, ABrokenConfigurationStopsTheStartWithTheVerifiersMessages) {
	write_site("define service {\n use svctpl\n host_name nowhere\n service_description x\n"
		   " check_command dummy!0!x\n}\n");
	// Run without start(), because the program is expected to end by itself and its exit status
	// and output are what is tested.
	program_testing::run_result r = program_testing::run_sentrel({dir.File("main.cfg")});
	EXPECT_EQ(1, r.status);
	EXPECT_NE(r.out.find("Error: Could not find any host matching 'nowhere'"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Total Warnings: "), std::string::npos) << r.out;
	// sentrel_run returns 1 right after the failed configuration check, long before qh_init
	// creates the socket or a daemon takes its lock file.
	EXPECT_FALSE(FileExists(dir.File("sentrel.qh")));
	EXPECT_FALSE(FileExists(dir.File("sentrel.pid")));
}

}  // namespace
