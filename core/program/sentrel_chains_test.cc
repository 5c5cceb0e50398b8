// "sentrel -v" on configurations a careless or hostile user could write: chains and cycles of
// templates, parents, dependencies and member groups tens of thousands long, includes nested
// thousands deep, a file under /proc. The program runs with a 256 KiB stack, so a walk that
// recursed once per object of a chain would crash long before these sizes; none may.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include "program_testing.h"

namespace {

namespace fs = std::filesystem;

const char kMain[] = "log_file=sentrel.log\nuse_syslog=0\ntemp_path=/tmp\ncheck_result_path=/tmp\n"
		     "illegal_macro_output_chars=`~$&|'\"<>\n";

const char kBase[] = "define command {\n command_name c\n command_line /bin/true\n}\n"
		     "define timeperiod {\n timeperiod_name 24x7\n alias a\n monday 00:00-24:00\n}\n"
		     "define contact {\n contact_name admin\n host_notification_period 24x7\n"
		     " service_notification_period 24x7\n host_notification_commands c\n"
		     " service_notification_commands c\n}\n";

std::string host(const std::string &name, const std::string &extra = "") {
	return "define host {\n host_name " + name +
	       "\n address 127.0.0.1\n check_command c\n"
	       " max_check_attempts 3\n contacts admin\n notification_period 24x7\n"
	       " check_period 24x7\n" +
	       extra + "}\n";
}

struct Verified {
	int status = -1;  // exit status; -1 when the program died of a signal
	std::string out;
};

class HostileConfig : public ::testing::Test {
protected:
	site::testing::TempDir temp_dir_{"sentrel_chains"};  // removed with the fixture
	void SetUp() override { dir_ = temp_dir_.path(); }

	std::string file(const std::string &name) const { return dir_ + "/" + name; }
	void write(const std::string &name, const std::string &text) const {
		fs::create_directories(fs::path(file(name)).parent_path());
		std::ofstream(file(name)) << text;
	}
	// main.cfg naming objects.cfg, with `extra` main-configuration lines after the rest.
	void write_site(const std::string &objects, const std::string &extra = "") const {
		write("main.cfg", kMain + std::string("cfg_file=objects.cfg\n") + extra);
		write("objects.cfg", kBase + objects);
	}

	// Runs "sentrel -v main.cfg" in the folder with a 256 KiB stack.
	Verified verify() const {
		std::string out = file("out");
		pid_t pid = fork();
		if (pid == 0) {
			struct rlimit stack = {256 << 10, 256 << 10};
			int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			if (fd < 0 || setrlimit(RLIMIT_STACK, &stack) != 0 || chdir(dir_.c_str()) != 0)
				_exit(126);
			dup2(fd, 1);
			dup2(fd, 2);
			execl(SENTREL_BIN, SENTREL_BIN, "-v", "main.cfg", static_cast<char *>(nullptr));
			_exit(127);
		}
		int status = 0;
		waitpid(pid, &status, 0);
		Verified v;
		v.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		v.out = program_testing::slurp(out);
		return v;
	}

	std::string dir_;
};

size_t count(const std::string &text, const std::string &part) {
	size_t n = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		n++;
	return n;
}

constexpr int kChain = 20000;

TEST_F(HostileConfig, LongTemplateChainsAndCyclesResolveWithoutAMessage) {
	for (bool cycle : {false, true}) {
		std::string objects;
		for (int i = 0; i < kChain; i++) {
			bool last = i == kChain - 1;
			std::string use = last && !cycle ? "" : " use t" + std::to_string(last ? 0 : i + 1) + "\n";
			objects += "define host {\n name t" + std::to_string(i) + "\n register 0\n" + use +
				   (last ? " notes end\n" : "") + "}\n";
		}
		objects += host("h", " use t0\n");
		write_site(objects);
		Verified v = verify();
		EXPECT_EQ(v.status, 0) << "cycle " << cycle << "\n" << v.out.substr(0, 2000);
		EXPECT_NE(v.out.find("Total Warnings: 0, Total Errors: 0\n"), std::string::npos)
			<< v.out.substr(0, 2000);
	}
}

TEST_F(HostileConfig, LongParentChainsPassAndALongParentCycleIsOneError) {
	for (bool cycle : {false, true}) {
		std::string objects;
		for (int i = 0; i < kChain; i++) {
			bool last = i == kChain - 1;
			objects += host("h" + std::to_string(i),
					last && !cycle ? "" : " parents h" + std::to_string(last ? 0 : i + 1) + "\n");
		}
		write_site(objects);
		Verified v = verify();
		EXPECT_EQ(v.status, cycle ? 1 : 0) << v.out.substr(0, 2000);
		EXPECT_EQ(count(v.out, "form or lead into a circular parent/child chain!"), cycle ? 1u : 0u)
			<< v.out.substr(0, 2000);
	}
}

TEST_F(HostileConfig, ALongHostDependencyCycleIsOneError) {
	std::string objects;
	for (int i = 0; i < kChain; i++)
		objects += host("h" + std::to_string(i));
	for (int i = 0; i < kChain; i++)
		objects += "define hostdependency {\n host_name h" + std::to_string((i + 1) % kChain) +
			   "\n dependent_host_name h" + std::to_string(i) + "\n notification_failure_options d\n}\n";
	write_site(objects);
	Verified v = verify();
	EXPECT_EQ(v.status, 1) << v.out.substr(0, 2000);
	EXPECT_EQ(count(v.out, "Error: Circular notification dependency detected for hosts '"), 1u)
		<< v.out.substr(0, 2000);
}

TEST_F(HostileConfig, LongMemberGroupChainsPassAndALongCycleIsReported) {
	for (bool cycle : {false, true}) {
		std::string objects = host("h0");
		for (int i = 0; i < kChain; i++) {
			bool last = i == kChain - 1;
			std::string members =
				last && !cycle ? " members h0\n"
					       : " hostgroup_members g" + std::to_string(last ? 0 : i + 1) + "\n";
			objects += "define hostgroup {\n hostgroup_name g" + std::to_string(i) + "\n alias g\n" +
				   members + "}\n";
		}
		write_site(objects);
		Verified v = verify();
		EXPECT_EQ(v.status, cycle ? 1 : 0) << v.out.substr(0, 2000);
		// Every group of the cycle is named in one loop message with the group it leads to.
		EXPECT_EQ(count(v.out, "part of a hostgroup_members include loop"), cycle ? size_t(kChain) : 0u)
			<< v.out.substr(0, 2000);
	}
}

constexpr int kNesting = 2000;

TEST_F(HostileConfig, MainConfigurationIncludesNestTooDeepWithTheFileAndLine) {
	write_site(host("h0"), "include_file=inc/m0.cfg\n");
	// Relative names are taken from the working folder.
	for (int i = 0; i < kNesting; i++)
		write("inc/m" + std::to_string(i) + ".cfg",
		      "use_syslog=0\ninclude_file=inc/m" + std::to_string(i + 1) + ".cfg\n");
	Verified v = verify();
	EXPECT_EQ(v.status, 1) << v.out.substr(0, 2000);
	// main.cfg is level 0, so inc/m99.cfg is level 100 and may not include another.
	EXPECT_NE(v.out.find("Error in configuration file '" + file("inc/m99.cfg") +
			     "' - Line 2 (Error: Includes nested more than 100 levels deep)\n"),
		  std::string::npos)
		<< v.out.substr(0, 2000);
	EXPECT_EQ(v.out.find("m100.cfg' - Line"), std::string::npos) << v.out.substr(0, 2000);
}

TEST_F(HostileConfig, ObjectFileIncludesNestTooDeepWithTheFileAndLine) {
	for (int i = 0; i < kNesting; i++)
		write("inc/o" + std::to_string(i) + ".cfg",
		      "# level " + std::to_string(i) + "\ninclude_file=inc/o" + std::to_string(i + 1) + ".cfg\n");
	write_site(host("h0") + "include_file=inc/o0.cfg\n");
	Verified v = verify();
	EXPECT_EQ(v.status, 1) << v.out.substr(0, 2000);
	// objects.cfg is level 0, so inc/o99.cfg is level 100 and may not include another.
	EXPECT_NE(v.out.find("Error: Includes nested more than 100 levels deep in file 'inc/o99.cfg' on line 2.\n"),
		  std::string::npos)
		<< v.out.substr(0, 2000);
	EXPECT_EQ(count(v.out, "Error: "), 1u) << v.out.substr(0, 2000);
}

// Files under /proc report a size of 0; they are read to their end all the same.
TEST_F(HostileConfig, AFileThatReportsNoSizeIsReadToItsEnd) {
	write("main.cfg", kMain + std::string("cfg_file=objects.cfg\ncfg_file=/proc/self/status\n"));
	write("objects.cfg", kBase + host("h0"));
	Verified v = verify();
	EXPECT_EQ(v.status, 1) << v.out;
	EXPECT_NE(v.out.find("Error: Unexpected token or statement in file '/proc/self/status' on line 1.\n"),
		  std::string::npos)
		<< v.out;
}

}  // namespace
