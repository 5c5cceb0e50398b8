// External commands through the command pipe of the real sentrel program: passive results
// reach their state and alert line, an acknowledgement keeps further notifications back and
// leaves its comment, a host downtime its comment, and a killed pipe reader comes back.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "sentrel_scenario.h"

namespace {

using namespace scenario;

class CommandPipe : public Scenario {
protected:
	// Writes one command line with the current time into the running program's pipe.
	void send(const std::string &command) {
		std::string line = "[" + std::to_string((long)time(nullptr)) + "] " + command + "\n";
		int fd = -1;
		ASSERT_TRUE(WaitFor(
			[&] { return (fd = open(dir.File("sentrel.cmd").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
		ASSERT_EQ(write(fd, line.data(), line.size()), (ssize_t)line.size());
		close(fd);
	}
	int count(const std::string &text) const {
		const std::string l = log();
		int n = 0;
		for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1))
			n++;
		return n;
	}
	// The reader's process id from its newest launch line.
	pid_t reader_pid() const {
		const std::string l = log();
		std::smatch m;
		pid_t pid = 0;
		std::regex launched("Successfully launched command file worker with pid ([0-9]+)");
		for (auto it = std::sregex_iterator(l.begin(), l.end(), launched); it != std::sregex_iterator(); ++it)
			pid = (pid_t)std::stol((*it)[1]);
		return pid;
	}
};

TEST_F(CommandPipe, PassiveResultsAcknowledgementsDowntimesAndARespawnedReader) {
	script("note", "true");
	write_site(R"(
define command {
	command_name note
	command_line $USER2$/note
}
define contact {
	contact_name c1
	service_notification_commands note
	host_notification_commands note
	service_notification_options w,c,r
	host_notification_options d,r
	service_notification_period always
	host_notification_period always
}
define service {
	use svctpl
	host_name h1
	service_description disk
	check_command dummy!0!fine
	active_checks_enabled 0
	contacts c1
	notification_interval 1
}
)",
		   "log_notifications=1\nlog_passive_checks=1\nstatus_file=status.dat\ntemp_file=status.tmp\nstatus_"
		   "update_interval=2\n");
	start();
	ASSERT_TRUE(wait_logged("Successfully launched command file worker with pid"));

	send("PROCESS_SERVICE_CHECK_RESULT;h1;disk;2;disk full");
	ASSERT_TRUE(wait_logged("SERVICE ALERT: h1;disk;CRITICAL;HARD;1;disk full"));
	ASSERT_TRUE(wait_logged("SERVICE NOTIFICATION: c1;h1;disk;CRITICAL;note;disk full"));

	// Acknowledged: its comment, and no further problem notification however often the
	// problem is reported (the notification interval is one second).
	send("ACKNOWLEDGE_SVC_PROBLEM;h1;disk;1;0;1;admin;looking into it");
	ASSERT_TRUE(wait_logged("EXTERNAL COMMAND: ACKNOWLEDGE_SVC_PROBLEM;h1;disk;1;0;1;admin;looking into it"));
	const int notified = count("SERVICE NOTIFICATION: c1;h1;disk;CRITICAL");
	for (int i = 0; i < 3; i++) {
		sleep(1);  // the notification interval has to pass for a repeat to be due at all
		send("PROCESS_SERVICE_CHECK_RESULT;h1;disk;2;still full");
	}
	ASSERT_TRUE(WaitFor([&] { return count("PASSIVE SERVICE CHECK: h1;disk;2;still full") == 3; }, 20000)) << log();
	EXPECT_EQ(count("SERVICE NOTIFICATION: c1;h1;disk;CRITICAL"), notified) << log();
	ASSERT_TRUE(WaitFor(
		[&] { return ReadFile(dir.File("status.dat")).find("looking into it") != std::string::npos; }, 20000))
		<< ReadFile(dir.File("status.dat")) << log();

	// A host downtime leaves its comment.
	const long now = (long)time(nullptr);
	send("SCHEDULE_HOST_DOWNTIME;h1;" + std::to_string(now + 3600) + ";" + std::to_string(now + 7200) +
	     ";1;0;0;admin;maintenance");
	ASSERT_TRUE(WaitFor(
		[&] {
			return ReadFile(dir.File("status.dat"))
				       .find("This host has been scheduled for fixed downtime from") !=
			       std::string::npos;
		},
		20000))
		<< ReadFile(dir.File("status.dat"));

	// The reader killed: noticed, replaced, and the pipe is read again.
	const pid_t first = reader_pid();
	ASSERT_GT(first, 0);
	kill(first, SIGKILL);
	ASSERT_TRUE(wait_logged("Command file worker seems to have died. Respawning"));
	ASSERT_TRUE(WaitFor([&] { return reader_pid() != first; }));
	send("DISABLE_NOTIFICATIONS");
	ASSERT_TRUE(wait_logged("EXTERNAL COMMAND: DISABLE_NOTIFICATIONS;"));
	EXPECT_EQ(0, stop());
	const pid_t last = reader_pid();
	EXPECT_TRUE(WaitFor([&] { return kill(last, 0) != 0; })) << "the reader goes with the core";
}

}  // namespace
