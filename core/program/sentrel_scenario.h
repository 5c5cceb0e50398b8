// sentrel_scenario.h: the real sentrel program running a small site of the test's own: its
// worker processes run real plugins (monitoring-plugins-basic) and scripted ones; the tests
// read the main log and the files the plugins leave, and stop the program by signal.
#ifndef SENTREL_PROGRAM_SCENARIO_H
#define SENTREL_PROGRAM_SCENARIO_H

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <site/process.h>
#include <site/temp_dir.h>
#include <site/wait.h>

#include "program_testing.h"

namespace scenario {

using site::testing::ChildProcess;
using site::testing::FileExists;
using site::testing::ReadFile;
using site::testing::WaitFor;
using site::testing::WriteFile;

inline const std::string plugins = SITE_PLUGIN_DIR;

inline std::string user_name() {
	struct passwd *pw = getpwuid(getuid());
	return pw ? pw->pw_name : std::to_string(getuid());
}

// One host "h1" checked by check_dummy 0, and whatever the test adds.
inline const char *const base_objects = R"(
define timeperiod {
	timeperiod_name always
	alias always
	sunday 00:00-24:00
	monday 00:00-24:00
	tuesday 00:00-24:00
	wednesday 00:00-24:00
	thursday 00:00-24:00
	friday 00:00-24:00
	saturday 00:00-24:00
}
define command {
	command_name dummy
	command_line $USER1$/check_dummy $ARG1$ "$ARG2$"
}
define command {
	command_name script
	command_line $USER2$/$ARG1$
}
define host {
	name hosttpl
	check_command dummy!0!alive
	max_check_attempts 1
	check_interval 60
	retry_interval 1
	check_period always
	register 0
}
define service {
	name svctpl
	max_check_attempts 1
	check_interval 1
	retry_interval 1
	check_period always
	register 0
}
define host {
	use hosttpl
	host_name h1
}
)";

class Scenario : public ::testing::Test {
protected:
	site::testing::TempDir dir{"sentrel-scenario"};

	void SetUp() override { mkdir(dir.File("spool").c_str(), 0755); }
	void TearDown() override {
		if (core && core->running())
			core->Signal(SIGKILL, 5000);
	}

	// Writes the site: the main configuration with the test's lines, and the objects.
	std::string write_site(const std::string &objects, const std::string &main_extra = "") {
		WriteFile(dir.File("resource.cfg"), "$USER1$=" + plugins + "\n$USER2$=" + dir.path() + "\n");
		WriteFile(dir.File("objects.cfg"), std::string(base_objects) + objects);
		WriteFile(dir.File("main.cfg"),
			  "log_file=sentrel.log\nlock_file=sentrel.pid\nquery_socket=sentrel.qh\ncommand_file=sentrel."
			  "cmd\n"
			  "check_result_path=spool\nobject_cache_file=objects.cache\n"
			  "resource_file=resource.cfg\ncfg_file=objects.cfg\nuse_syslog=0\n"
			  "sentrel_user=" +
				  user_name() + "\nsentrel_group=" + std::to_string(getgid()) +
				  "\nillegal_macro_output_chars=`~$&|'\"<>\n"
				  "interval_length=1\ncheck_workers=2\ncheck_result_reaper_frequency=1\n"
				  "log_service_retries=1\nlog_host_retries=1\ncached_host_check_horizon=0\n" +
				  main_extra);
		return dir.File("main.cfg");
	}
	// A plugin script in the test's folder ($USER2$).
	void script(const std::string &name, const std::string &body) {
		std::string path = dir.File(name);
		WriteFile(path, "#!/bin/sh\n" + body + "\n");
		chmod(path.c_str(), 0755);
	}
	void start(const std::vector<std::string> &extra_args = {}) {
		std::vector<std::string> argv{SENTREL_BIN};
		argv.insert(argv.end(), extra_args.begin(), extra_args.end());
		argv.push_back(dir.File("main.cfg"));
		core = std::make_unique<ChildProcess>(argv, dir.File("console.txt"));
	}
	std::string log() const { return ReadFile(dir.File("sentrel.log")); }
	bool logged(const std::string &text) const { return log().find(text) != std::string::npos; }
	// Waits until the main log holds text; says what it holds when it does not.
	::testing::AssertionResult wait_logged(const std::string &text, int timeout_ms = 20000) {
		if (WaitFor([&] { return logged(text); }, timeout_ms))
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "no line with \"" << text << "\" in the log:\n"
						     << log() << "\nconsole:\n"
						     << ReadFile(dir.File("console.txt"));
	}
	// SIGTERM; the exit status (0 after a clean stop).
	int stop() {
		int status = core->Signal(SIGTERM, 20000);
		return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	std::unique_ptr<ChildProcess> core;
};

}  // namespace scenario

#endif /* SENTREL_PROGRAM_SCENARIO_H */
