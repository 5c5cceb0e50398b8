// "sentrel -v" on services whose host or host-group list names something that does not exist:
// the load fails with its message and frees the part of the list it had built. A test of the
// real program that is labelled unit on purpose, so that the sanitizer run, where the program
// is built with the leak checker, runs it too.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "program_testing.h"
#include <site/temp_dir.h>

namespace {

namespace fs = std::filesystem;

struct failed_list {
	const char *name;
	const char *service_lines;  // how the service names its hosts
	const char *message;
};
void PrintTo(const failed_list &c, std::ostream *os) { *os << c.name; }

class FailedServiceHostList : public ::testing::TestWithParam<failed_list> {};

TEST_P(FailedServiceHostList, FailsTheLoadAndLeaksNothing) {
	site::testing::TempDir temp_dir("xod_expand_failure");
	std::string dir = temp_dir.path();
	std::ofstream(dir + "/main.cfg") << "log_file=sentrel.log\nuse_syslog=0\ntemp_path=/tmp\n"
					    "check_result_path=/tmp\ncfg_file=objects.cfg\n";
	std::ofstream(dir + "/objects.cfg")
		<< "define command {\n command_name c\n command_line /bin/true\n}\n"
		   "define host {\n host_name web1\n address 127.0.0.1\n check_command c\n"
		   " max_check_attempts 3\n}\n"
		   "define hostgroup {\n hostgroup_name web\n members web1\n}\n"
		   "define service {\n"
		<< GetParam().service_lines << " service_description s\n check_command c\n max_check_attempts 3\n}\n";
	program_testing::run_result r = program_testing::run_sentrel({"-v", "main.cfg"}, dir);
	EXPECT_EQ(r.status, 1) << r.out << r.err;
	EXPECT_NE(r.out.find(GetParam().message), std::string::npos) << r.out;
	EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
	Table, FailedServiceHostList,
	::testing::Values(failed_list{"host_list", " host_name web1,nosuch\n",
				      "Error: Could not find any host matching 'nosuch' (config file '"},
			  failed_list{"hostgroup_list", " hostgroup_name web,nosuchgroup\n",
				      "Error: Could not find any hostgroup matching 'nosuchgroup' (config file '"}),
	[](const ::testing::TestParamInfo<failed_list> &info) { return std::string(info.param.name); });

}  // namespace
