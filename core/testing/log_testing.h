// Test fixture of the core log: real log files in a temporary folder, the system log and
// the broker announcements captured in memory.
#ifndef SENTREL_TESTING_LOG_TESTING_H
#define SENTREL_TESTING_LOG_TESTING_H

#include <sentrel/logging.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <sentrel/common.h>

namespace {

// Gives log tests a fixture that points the main and debug logs at files in a temporary folder and
// hooks the system log and the announcements into two vectors. Those vectors are shared by the
// tests of a program, so SetUp empties them before it installs the hooks. A test logs, then checks
// the vectors or reads the file back.
struct heard_line {
	std::string text;
	unsigned long type;
	time_t when;
};

std::vector<heard_line> syslog_lines;
std::vector<heard_line> announced;

// The priority is dropped, and type and time are stored as 0 because this hook is not given them.
void capture_syslog(int, const char *text) { syslog_lines.push_back({text, 0, 0}); }
void capture_announcement(const char *text, unsigned long type, time_t when) {
	announced.push_back({text, type, when});
}

std::string slurp(const std::string &path) {
	std::ifstream in(path);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// "[<digits>] <text>": one main-log line (without its newline).
[[maybe_unused]] bool is_stamped(const std::string &line, const std::string &text) {
	size_t close = line.find("] ");
	// For "[12] hi" close is 3, so positions 1 and 2 must be digits and the text starts at 5. A
	// close below 2 means empty brackets.
	if (line.empty() || line[0] != '[' || close == std::string::npos || close < 2)
		return false;
	for (size_t i = 1; i < close; i++)
		if (!isdigit((unsigned char)line[i]))
			return false;
	return line.substr(close + 2) == text;
}

class Logging : public ::testing::Test {
protected:
	site::testing::TempDir temp_dir_{"sentrel_logging"};  // removed with the fixture
	void SetUp() override {
		dir = temp_dir_.path();
		log_path = dir + "/sentrel.log";
		debug_path = dir + "/sentrel.debug";
		// The path is a heap string owned by the global, so the old one is freed before it is
		// replaced.
		free(log_file);
		log_file = strdup(log_path.c_str());
		free(debug_file);
		debug_file = strdup(debug_path.c_str());
		logging_options = syslog_options = NSLOG_ALL_NAMED_TYPES;
		use_syslog = TRUE;
		verify_config = test_scheduling = FALSE;
		daemon_mode = TRUE;
		log_service_retries = log_initial_states = FALSE;
		log_current_states = TRUE;
		debug_level = DEBUGL_NONE;
		debug_verbosity = 1;
		max_debug_file_size = 1000000;
		syslog_lines.clear();
		announced.clear();
		log_syslog_writer = capture_syslog;
		log_announce_hook = capture_announcement;
	}
	void TearDown() override {
		// Both logs are closed here because temp_dir_ removes the folder later, when the fixture
		// is destroyed.
		close_log_file();
		close_debug_log();
		log_announce_hook = nullptr;
	}
	std::string main_log() { return slurp(log_path); }

	std::string dir, log_path, debug_path;
};

}  // namespace

#endif
