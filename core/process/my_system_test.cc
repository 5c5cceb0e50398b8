// Tests of the command runner with real shells and commands: output of any size, time-outs
// that take the whole process group, exit-status mapping and the records it announces.
#include <sentrel/process.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <site/wait.h>

#include <sentrel/common.h>

#include "log_testing.h"
#include "neb_listener.h"

namespace {

// Drives my_system_r with real shell commands and compares what it hands back with what the
// command did. Each test goes through run, which collects the return code, time-out flag, run time
// and output in one run_result and frees the output text; only the test without a command calls
// the runner directly. Side effects are checked elsewhere: in the listener's records, in the main
// log and in /proc.
class MySystem : public Logging {
protected:
	struct run_result {
		int code;
		int early_timeout;
		double exectime;
		std::string output;
		bool has_output;
	};
	run_result run(const std::string &cmd, int timeout, int max_len = 0) {
		// The -1 values cannot be mistaken for results, so a field the runner failed to set would
		// show up in the checks.
		run_result r{-1, -1, -1.0, "", false};
		char *out = nullptr;
		r.code = my_system_r(nullptr, cmd.c_str(), timeout, &r.early_timeout, &r.exectime, &out, max_len);
		if (out) {
			// has_output tells a null output pointer from an empty text, which output alone could
			// not.
			r.output = out;
			r.has_output = true;
			free(out);
		}
		return r;
	}
};

TEST_F(MySystem, ReturnsTheOutputAndTheExitStatus) {
	// The listener has to exist before the command runs, or the start record would be missed.
	neb_listener listener({NEBCALLBACK_SYSTEM_COMMAND_DATA}, BROKER_SYSTEM_COMMANDS);
	run_result r = run("printf 'first line\\nsecond\\n'; exit 1", 10);
	EXPECT_EQ(r.code, 1);
	EXPECT_EQ(r.early_timeout, 0);
	EXPECT_EQ(r.output, "first line\nsecond\n");
	EXPECT_GE(r.exectime, 0.0);
	ASSERT_EQ(listener.records.size(), 2u);
	EXPECT_EQ(listener.records[0].type, NEBTYPE_SYSTEM_COMMAND_START);
	EXPECT_EQ(listener.records[1].type, NEBTYPE_SYSTEM_COMMAND_END);
}

TEST_F(MySystem, ReadsOneMegabyteWhole) {
	// Far more than a pipe holds: the runner must read while the command still writes.
	run_result r = run("head -c 1048576 /dev/zero | tr '\\0' 'x'; echo; echo tail", 30);
	EXPECT_EQ(r.code, 0);
	EXPECT_EQ(r.early_timeout, 0);
	// The parts are 1048576 times 'x', the newline of the bare echo, and the five bytes of
	// "tail\n".
	ASSERT_EQ(r.output.size(), 1048576u + 1 + 5);
	EXPECT_EQ(r.output.find_first_not_of('x'), 1048576u);
	EXPECT_EQ(r.output.substr(1048576), "\ntail\n");
}

TEST_F(MySystem, ATimeOutEndsTheWholeProcessGroupAndKeepsNoOutput) {
	std::string pidfile = dir + "/grandchild.pid";
	// A background grandchild that ignores nothing, and one that ignores SIGTERM: both must go.
	std::string cmd = "sleep 60 & echo $! > " + pidfile + ".1; (trap '' TERM; exec sleep 60) & echo $! > " +
			  pidfile + ".2; echo partial; sleep 60";
	auto started = std::chrono::steady_clock::now();
	// After one second the alarm handler ends the child with STATE_CRITICAL; that code together
	// with a run time of at least the limit is what the runner counts as a time-out.
	run_result r = run(cmd, 1);
	auto took = std::chrono::steady_clock::now() - started;
	EXPECT_EQ(r.code, STATE_CRITICAL);
	EXPECT_EQ(r.early_timeout, 1);
	EXPECT_FALSE(r.has_output);
	EXPECT_GE(r.exectime, 1.0);
	// Far below the 60 seconds of the sleeps, so passing shows that the runner did not wait for
	// them.
	EXPECT_LT(took, std::chrono::seconds(10));
	for (const char *n : {".1", ".2"}) {
		std::ifstream in(pidfile + n);
		pid_t pid = 0;
		ASSERT_TRUE(in >> pid) << n;
		// Gone, or a zombie waiting for its reaper; SIGKILL takes a moment to land.
		std::string state;
		site::testing::WaitFor([&] {
			std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
			std::string field;
			// The first two fields, process id and command name, are skipped to reach the state
			// letter; a stat file that cannot be read means the process no longer exists.
			if (!(stat >> field >> field >> state) || state == "Z")
				state = "gone";
			return state == "gone";
		});
		EXPECT_EQ(state, "gone") << "grandchild " << pid << " still runs";
	}
}

// Codes above 3 are reduced to 3, but the warning is logged before that and so still names 126 or
// 127. Code 5 is reduced without a warning.
TEST_F(MySystem, ExitStatusMapping) {
	struct {
		const char *cmd;
		int code;
		bool warns;
	} cases[] = {
		{"exit 0", 0, false},
		{"exit 2", 2, false},
		{"exit 3", 3, false},
		{"exit 5", 3, false},
		{"exit 126", 3, true},
		{"exit 127", 3, true},
		{"/nonexistent/sentrel-no-such-command", 3, true},
	};
	for (auto &c : cases) {
		run_result r = run(c.cmd, 10);
		EXPECT_EQ(r.code, c.code) << c.cmd;
		EXPECT_EQ(r.early_timeout, 0) << c.cmd;
	}
	std::string log = main_log();
	EXPECT_NE(log.find("Warning: Attempting to execute the command \"/nonexistent/sentrel-no-such-command\" "
			   "resulted in a return code of 127.  Make sure the script or binary you are trying to "
			   "execute actually exists..."),
		  std::string::npos)
		<< log;
	EXPECT_NE(log.find("\"exit 126\" resulted in a return code of 126."), std::string::npos);
	EXPECT_EQ(log.find("\"exit 5\""), std::string::npos);
}

// Exit status 2 is also the code of the alarm handler. With a limit of 0 or -1 no alarm is set and
// the time-out test is false, whatever the run time.
TEST_F(MySystem, NoTimeOutMeansNoLimitEvenForAnExitStatusOfTwo) {
	for (int timeout : {0, -1}) {
		run_result r = run("sleep 1; echo done; exit 2", timeout);
		EXPECT_EQ(r.code, 2) << timeout;
		EXPECT_EQ(r.early_timeout, 0) << timeout;
		EXPECT_EQ(r.output, "done\n") << timeout;
	}
}

TEST_F(MySystem, MaximumOutputLengthCutsTheOutput) {
	// The 17 bytes of output are cut to 10; the 6 bytes of "short\n" fit, and a maximum of 0 turns
	// the cut off.
	EXPECT_EQ(run("echo 0123456789abcdef", 10, 10).output, "0123456789");
	EXPECT_EQ(run("echo short", 10, 10).output, "short\n");
	EXPECT_EQ(run("echo 0123456789abcdef", 10, 0).output, "0123456789abcdef\n");
}

TEST_F(MySystem, NoCommandRunsNothing) {
	int early = 5;
	double exectime = 5;
	char *out = strdup("stale");
	// The runner sets the output pointer to null without freeing the old text, so a second pointer
	// is kept for the free below.
	char *keep = out;
	EXPECT_EQ(my_system_r(nullptr, nullptr, 10, &early, &exectime, &out, 0), OK);
	EXPECT_EQ(out, nullptr);
	EXPECT_EQ(early, 0);
	EXPECT_EQ(exectime, 0.0);
	free(keep);
	// A command without output hands none out.
	EXPECT_FALSE(run("true", 10).has_output);
}

}  // namespace
