// object_load_testing.h: a fixture that writes a main configuration and one object file
// into a fresh folder and runs the whole object load through the real readers, capturing
// what they print.
#ifndef SENTREL_OBJECT_LOAD_TESTING_H
#define SENTREL_OBJECT_LOAD_TESTING_H

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>
#include <sentrel/xodtemplate.h>

namespace object_load {

// A time period, two commands, two contacts and a host and a service template (tpl, stpl)
// that the cases build on.
inline const char *const base = R"(
define timeperiod {
	timeperiod_name always
	alias always
	monday 00:00-24:00
}
define command {
	command_name ok
	command_line /bin/true
}
define command {
	command_name other
	command_line /bin/false
}
define contact {
	contact_name admin
	host_notification_commands ok
	service_notification_commands ok
}
define contact {
	contact_name oncall
	host_notification_commands ok
	service_notification_commands ok
}
define host {
	name tpl
	check_command ok
	max_check_attempts 3
	register 0
}
define service {
	name stpl
	check_command ok
	max_check_attempts 3
	register 0
}
)";

inline std::string hosts(std::initializer_list<const char *> names, const char *extra = "") {
	std::string text;
	for (const char *n : names)
		text += std::string("define host {\n use tpl\n host_name ") + n + "\n" + extra + "}\n";
	return text;
}

}  // namespace object_load

class ObjectLoad : public testing::Test {
protected:
	std::filesystem::path dir;
	std::string out;

	site::testing::TempDir temp_dir_{"object-load"};  // removed with the fixture
	void SetUp() override {
		verify_config = TRUE;
		daemon_mode = FALSE;
		enable_timing_point = TRUE;  // the registration counts are timing points
		dir = temp_dir_.path();
	}

	void TearDown() override {
		free_object_data();
		allow_empty_hostgroup_assignment = 2;
	}

	// Writes the main configuration and one object file and runs the whole object load.
	int load(const std::string &objects, const std::string &main_extra = "") {
		std::ofstream(dir / "objects.cfg") << objects;
		return load_file("objects.cfg", main_extra);
	}

	// Runs the whole object load with one object file of the folder.
	int load_file(const std::string &object_file, const std::string &main_extra = "") {
		free_object_data();
		std::ofstream(dir / "main.cfg") << "log_file=test.log\ncheck_result_path=" << dir.string()
						<< "\ncfg_file=" << object_file << "\n"
						<< main_extra;
		free(config_file_dir);
		config_file_dir = strdup(dir.c_str());
		std::string main = (dir / "main.cfg").string();
		int empty_setting = allow_empty_hostgroup_assignment;
		reset_variables();
		allow_empty_hostgroup_assignment = empty_setting;
		fflush(stdout);
		testing::internal::CaptureStdout();
		int result = read_main_config_file(main.c_str());
		if (result == OK)
			result = read_all_object_data(main.c_str());
		fflush(stdout);
		out = testing::internal::GetCapturedStdout();
		return result;
	}

	bool said(const std::string &text) const { return out.find(text) != std::string::npos; }
	std::string objects_file() const { return (dir / "objects.cfg").string(); }
};

#endif /* SENTREL_OBJECT_LOAD_TESTING_H */
