// "sentrel -v" run as a process on the object-file fixtures in testdata/objects: a site
// with every kind of definition, files with faults, and a template nobody defines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Starts the sentrel binary in its -v mode as a child process and checks the exit status and the
// text it prints. verify() runs the child inside the fixture folder with standard output sent to a
// file in a fresh temporary folder, waits for it, and hands back both results as a Verified.
// expect_lines_in_order() then walks that text from front to back, so the tests pin the order of
// the messages as well as their wording.
extern char **environ;

namespace {

const std::string fixtures = std::string(SENTREL_TESTDATA) + "/objects";

struct Verified {
	// Stays -1 when the child could not be started or did not exit by itself, so neither case can
	// pass for an expected 0 or 1.
	int status = -1;
	std::string out;
};

// Runs "sentrel -v <main>" in the fixture folder (relative includes are read from there).
Verified verify(const std::string &main_config)
{
	char dir_template[] = "/tmp/xodtemplate_sentrel_XXXXXX";
	// mkdtemp replaces the X characters in dir_template in place, which is why that is a writable
	// array and not a literal.
	std::string out_path = std::string(mkdtemp(dir_template)) + "/out";
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// File actions run in the child in the order they were added. The output path is absolute, so
	// this change of folder does not affect the open that follows.
	posix_spawn_file_actions_addchdir_np(&actions, fixtures.c_str());
	posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
			0600);
	std::vector<std::string> args{ SENTREL_BIN, "-v", main_config };
	std::vector<char *> argv;
	// argv points into the strings of args, so args must stay alive and unchanged until the spawn.
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	Verified r;
	pid_t pid;
	if (posix_spawn(&pid, SENTREL_BIN, &actions, nullptr, argv.data(), environ) == 0) {
		int status;
		waitpid(pid, &status, 0);
		r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}
	posix_spawn_file_actions_destroy(&actions);
	std::ifstream in(out_path);
	std::stringstream ss;
	ss << in.rdbuf();
	r.out = ss.str();
	unlink(out_path.c_str());
	// Dropping the last four characters, "/out", leaves the temporary folder, which must be empty
	// before rmdir can remove it.
	rmdir(out_path.substr(0, out_path.size() - 4).c_str());
	return r;
}

// Each expected line must appear, in this order.
void expect_lines_in_order(const Verified &r, std::vector<std::string> lines)
{
	size_t at = 0;
	for (std::string line : lines) {
		for (size_t pos; (pos = line.find("@DIR@")) != std::string::npos;)
			line.replace(pos, 5, fixtures);
		// The added newline ties the match to the end of a line but not to its start, so "] Done
		// parsing config files" matches behind any prefix.
		size_t found = r.out.find(line + "\n", at);
		ASSERT_NE(found, std::string::npos) << "missing: " << line << "\nin:\n" << r.out;
		// The next search starts behind this match, so a line listed twice, like the Extinfo
		// warning, must be printed twice.
		at = found + line.size();
	}
}

TEST(ObjectFilesVerify, ASiteWithEveryKindIsSound)
{
	Verified r = verify("site.cfg");
	EXPECT_EQ(r.status, 0) << r.out;
	expect_lines_in_order(r, {
		"WARNING: Extinfo objects are deprecated and will be removed in future versions",
		"WARNING: Extinfo objects are deprecated and will be removed in future versions",
		"Warning: failure_prediction_enabled is obsoleted and no longer has any effect in host "
		"type objects (config file '@DIR@/site/site.d/hosts.cfg', starting at line 1)",
		"Total Warnings: 3, Total Errors: 0",
	});
	EXPECT_NE(r.out.find("] Done parsing config files\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("] Done resolving objects\n"), std::string::npos) << r.out;
}

TEST(ObjectFilesVerify, EveryFileReportsItsFirstFault)
{
	Verified r = verify("broken.cfg");
	EXPECT_EQ(r.status, 1) << r.out;
	// The main configuration's cfg_file keys are read last key first.
	expect_lines_in_order(r, {
		"Error: Include loop: config file 'broken/loop.cfg' is already being read",
		"Error: Could not parse timeperiod directive 'Monday 09:00-17:00'!",
		"Error: Invalid timeperiod object directive 'Monday'.",
		"Error: Could not add object property in file '@DIR@/broken/timeperiod.cfg' on line 3.",
		"Error: Unexpected EOF in file '@DIR@/broken/unclosed.cfg' on line 3 - check for a "
		"missing closing bracket.",
		"Error: Invalid host object directive 'colour'.",
		"Error: Could not add object property in file '@DIR@/broken/directive.cfg' on line 3.",
		"Total Warnings: 0, Total Errors: 6",
	});
	// Templates are not resolved after a failed read.
	EXPECT_EQ(r.out.find("Template '"), std::string::npos) << r.out;
}

TEST(ObjectFilesVerify, AMissingTemplateFailsTheRun)
{
	Verified r = verify("unresolved.cfg");
	EXPECT_EQ(r.status, 1) << r.out;
	expect_lines_in_order(r, {
		"] Done parsing config files",
		"Error: Template 'no-such-template' specified in host definition could not be found "
		"(config file '@DIR@/unresolved/objects.cfg', starting on line 1)",
		"Total Warnings: 0, Total Errors: 1",
	});
}

} // namespace
