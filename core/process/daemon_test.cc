// Tests of daemonising against the pid lock file with real processes: a second instance is
// refused while the first holds the lock (also after the first ran daemon_init again), a lock
// file with garbage ends the process with 254, and privileges are dropped as root.
#include <sentrel/process.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <site/wait.h>

#include <sentrel/common.h>
#include <sentrel/configuration.h>

#include "log_testing.h"

namespace {

class Daemon : public Logging {
protected:
	void SetUp() override {
		Logging::SetUp();
		// Daemons leave their parent at once; as subreaper the test still reaps them.
		ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
		lock_path = dir + "/sentrel.pid";
	}
	void TearDown() override {
		for (pid_t pid : daemons)
			kill(pid, SIGKILL);
		reap_all(std::chrono::seconds(5));
		prctl(PR_SET_CHILD_SUBREAPER, 0);
		Logging::TearDown();
	}

	// Forks a process that points its log and lock file at the test folder and runs body.
	pid_t spawn(const std::string &log_name, void (*body)(const std::string &dir)) {
		pid_t pid = fork();
		if (pid == 0) {
			free(log_file);
			log_file = strdup((dir + "/" + log_name).c_str());
			free(lock_file);
			lock_file = strdup(lock_path.c_str());
			use_syslog = FALSE;
			log_fp = nullptr;  // the parent's stream is not ours to use
			body(dir);
			_exit(99);
		}
		return pid;
	}

	// Reaps every child (and orphaned grandchild) until none is left or the time is up.
	void reap_all(std::chrono::seconds limit) {
		site::testing::WaitFor(
			[&] {
				int status;
				pid_t pid;
				while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
					exits[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
				return pid < 0;  // no child left
			},
			(int)std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
	}

	// Waits until the given process has been reaped; its exit status.
	int wait_exit(pid_t pid) {
		site::testing::WaitFor(
			[&] {
				int status;
				pid_t got;
				while ((got = waitpid(-1, &status, WNOHANG)) > 0)
					exits[got] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
				return exits.count(pid) > 0;
			},
			10000);
		return exits.count(pid) ? exits[pid] : -1;
	}

	// Waits until path holds text ending in a newline; the text, or empty.
	std::string wait_for_line(const std::string &path) {
		std::string text;
		site::testing::WaitFor(
			[&] {
				text = slurp(path);
				return !text.empty() && text.back() == '\n';
			},
			10000);
		return !text.empty() && text.back() == '\n' ? text : "";
	}

	// Waits until the log holds needle; the log.
	std::string wait_for_log(const std::string &path, const std::string &needle) {
		std::string text;
		site::testing::WaitFor(
			[&] {
				text = slurp(path);
				return text.find(needle) != std::string::npos;
			},
			10000);
		return text;
	}

	std::string lock_path;
	std::vector<pid_t> daemons;
	std::map<pid_t, int> exits;
};

// The first instance: becomes the daemon, runs daemon_init a second time (it finds its own id
// and must keep the lock), reports both results and waits to be killed.
void first_instance(const std::string &dir) {
	int first = daemon_init();
	int second = daemon_init();
	std::ofstream(dir + "/ready.tmp") << first << " " << second << "\n";
	rename((dir + "/ready.tmp").c_str(), (dir + "/ready").c_str());
	for (;;)
		pause();
}

void second_instance(const std::string &) {
	daemon_init();
	_exit(0);  // not reached when the lock is refused
}

TEST_F(Daemon, ASecondInstanceIsRefusedWhileTheFirstHoldsTheLock) {
	pid_t launcher = spawn("first.log", first_instance);
	EXPECT_EQ(wait_exit(launcher), 0) << "the launching parent ends with 0";
	std::string pid_text = wait_for_line(lock_path);
	ASSERT_FALSE(pid_text.empty());
	pid_t daemon_pid = (pid_t)std::stol(pid_text);
	daemons.push_back(daemon_pid);
	EXPECT_EQ(pid_text, std::to_string(daemon_pid) + "\n");
	EXPECT_NE(daemon_pid, launcher);
	EXPECT_EQ(wait_for_line(dir + "/ready"), "0 0\n");

	pid_t second = spawn("second.log", second_instance);
	EXPECT_EQ(wait_exit(second), 0);
	std::string expected = "Lockfile '" + lock_path +
			       "' looks like its already held by another instance of Sentrel (PID " +
			       std::to_string(daemon_pid) + ").  Bailing out...";
	std::string log = wait_for_log(dir + "/second.log", expected);
	EXPECT_NE(log.find(expected), std::string::npos) << log;

	// The refused instance's forked child is the one that ends with 254.
	reap_all(std::chrono::seconds(2));
	int refused = 0;
	for (auto &e : exits)
		if (e.first != launcher && e.first != second && e.first != daemon_pid)
			refused += e.second == 254;
	EXPECT_EQ(refused, 1);
	EXPECT_EQ(slurp(lock_path), pid_text) << "the refused instance leaves the lock file alone";
	EXPECT_EQ(kill(daemon_pid, 0), 0) << "the first instance still runs";
}

TEST_F(Daemon, AStaleLockFileIsTakenOver) {
	{ std::ofstream(lock_path) << "999999\n"; }
	pid_t launcher = spawn("first.log", first_instance);
	EXPECT_EQ(wait_exit(launcher), 0);
	EXPECT_EQ(wait_for_line(dir + "/ready"), "0 0\n");
	std::string pid_text = slurp(lock_path);
	pid_t daemon_pid = (pid_t)std::stol(pid_text);
	daemons.push_back(daemon_pid);
	EXPECT_EQ(pid_text, std::to_string(daemon_pid) + "\n");
}

TEST_F(Daemon, ALockFileWithoutANumberEndsTheProcessWith254) {
	{ std::ofstream(lock_path) << "garbage"; }
	pid_t pid = spawn("bad.log", second_instance);
	EXPECT_EQ(wait_exit(pid), 254);
	std::string log = slurp(dir + "/bad.log");
	EXPECT_NE(log.find("Lockfile '" + lock_path + "' does not contain a valid PID (garbage)"), std::string::npos)
		<< log;
}

TEST_F(Daemon, AnUnopenableLockFileEndsTheProcessWith254) {
	lock_path = dir + "/missing/folder/sentrel.pid";
	pid_t pid = spawn("bad.log", second_instance);
	EXPECT_EQ(wait_exit(pid), 254);
	std::string log = slurp(dir + "/bad.log");
	EXPECT_NE(log.find("Failed to obtain lock on file " + lock_path + ": No such file or directory"),
		  std::string::npos)
		<< log;
	EXPECT_NE(log.find("Bailing out due to errors encountered while attempting to daemonize... (PID="),
		  std::string::npos);
}

void drop_to_nobody(const std::string &dir) {
	int result = drop_privileges("nobody", "nogroup");
	std::ofstream(dir + "/ids") << result << " " << getuid() << " " << geteuid() << " " << getgid() << " "
				    << getegid() << "\n";
	_exit(0);
}

void drop_without_root(const std::string &dir) {
	if (geteuid() == 0 && setuid(65534) != 0)
		_exit(3);
	uid_t before = getuid();
	int result = drop_privileges("root", "root");
	std::ofstream(dir + "/ids") << result << " " << (getuid() == before) << "\n";
	_exit(0);
}

TEST_F(Daemon, DropPrivilegesChangesUserAndGroupOnlyForRoot) {
	ASSERT_EQ(chmod(dir.c_str(), 0777), 0);  // the dropped process reports through the folder
	pid_t pid = spawn("drop.log", drop_without_root);
	ASSERT_EQ(wait_exit(pid), 0);
	EXPECT_EQ(slurp(dir + "/ids"), "0 1\n");

	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to drop privileges";
	unlink((dir + "/ids").c_str());
	pid = spawn("drop.log", drop_to_nobody);
	ASSERT_EQ(wait_exit(pid), 0);
	struct passwd *pw = getpwnam("nobody");
	struct group *gr = getgrnam("nogroup");
	ASSERT_TRUE(pw && gr);
	std::string u = std::to_string(pw->pw_uid), g = std::to_string(gr->gr_gid);
	EXPECT_EQ(slurp(dir + "/ids"), "0 " + u + " " + u + " " + g + " " + g + "\n");
}

TEST_F(Daemon, DropPrivilegesWarnsOfUnknownNames) {
	if (geteuid() != 0)
		GTEST_SKIP() << "the lookups happen only as root";
	pid_t pid = spawn("drop.log", [](const std::string &d) {
		int result = drop_privileges("sentrel-no-such-user", "sentrel-no-such-group");
		std::ofstream(d + "/ids") << result << "\n";
		_exit(0);
	});
	ASSERT_EQ(wait_exit(pid), 0);
	EXPECT_EQ(slurp(dir + "/ids"), "-2\n");
	std::string log = slurp(dir + "/drop.log");
	EXPECT_NE(log.find("Warning: Could not get group entry for 'sentrel-no-such-group'"), std::string::npos) << log;
	EXPECT_NE(log.find("Warning: Could not get passwd entry for 'sentrel-no-such-user'"), std::string::npos) << log;
}

}  // namespace
