// broker_testing.h - fixture of the broker tests: a fresh folder with the main log in it,
// the callback lists created, and everything the loader keeps freed again afterwards.
#ifndef SENTREL_BROKER_TESTING_H
#define SENTREL_BROKER_TESTING_H

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sentrel/broker.h>
#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/logging.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>

namespace broker_testing {

inline std::string slurp(const std::string &path) {
	std::ifstream in(path);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

inline std::vector<std::string> lines_of(const std::string &text) {
	std::vector<std::string> lines;
	std::stringstream ss(text);
	for (std::string line; std::getline(ss, line);)
		lines.push_back(line);
	return lines;
}

class BrokerTest : public ::testing::Test {
protected:
	site::testing::TempDir temp_dir_{"sentrel_broker"};  // removed with the fixture
	void SetUp() override {
		dir = temp_dir_.path();
		free(log_file);
		log_file = strdup((dir + "/sentrel.log").c_str());
		logging_options = NSLOG_ALL_NAMED_TYPES;
		use_syslog = FALSE;
		verify_config = test_scheduling = FALSE;
		daemon_mode = TRUE;
		event_broker_options = BROKER_EVERYTHING;
		neb_init_modules();
		neb_init_callback_list();
	}
	void TearDown() override {
		neb_free_callback_list();
		neb_unload_all_modules(NEBMODULE_FORCE_UNLOAD, NEBMODULE_NEB_SHUTDOWN);
		neb_free_module_list();
		neb_deinit_modules();
		close_log_file();
		close_debug_log();
		debug_level = DEBUGL_NONE;
		event_broker_options = 0;
		sl_clock_real();
	}
	std::string main_log() { return slurp(dir + "/sentrel.log"); }
	// The main log's lines without their time stamps.
	std::vector<std::string> main_log_texts() {
		std::vector<std::string> texts;
		for (const std::string &line : lines_of(main_log())) {
			size_t close = line.find("] ");
			texts.push_back(close == std::string::npos ? line : line.substr(close + 2));
		}
		return texts;
	}

	std::string dir;
};

}  // namespace broker_testing

#endif
