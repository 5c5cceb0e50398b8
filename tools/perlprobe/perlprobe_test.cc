// perlprobe run as a process on real Perl plugins; its answers checked against perl itself.
#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <string>
#include <unistd.h>

#include "testsupport/gearmand_fixture.h"

namespace {

using taskloom_test::RunProgram;
using taskloom_test::ToolResult;

const std::string plugins = PERLPROBE_PLUGINS "/";

class Perlprobe : public ::testing::Test {
  protected:
    // The bootstrap script is found as worker/taskloom_p1.pl below the working directory.
    static void SetUpTestSuite() { ASSERT_EQ(chdir(PERLPROBE_RUN_DIR), 0); }

    static ToolResult Probe(std::vector<std::string> args, const std::string &input = "") {
        args.insert(args.begin(), PERLPROBE_BIN);
        return RunProgram(args, input, 20000);
    }
};

TEST_F(Perlprobe, Help) {
    for (const char *flag : {"-h", "--help"}) {
        ToolResult r = Probe({flag});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "Taskloom perlprobe:\n\nUsage: " PERLPROBE_BIN
                         " [perl_plugin [arguments]]\n\ntest perl plugins as if they were run by ePN.\n");
    }
}

TEST_F(Perlprobe, OneShotRunGivesTheCodeAndOutput) {
    ToolResult r = Probe({plugins + "check_args_epn.pl", "2", "a", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "plugin return code: 2\nperl plugin output: 'STATUS 2 - a,b\nsecond line | perf=2;2;3\n'\n");
}

TEST_F(Perlprobe, HelpAfterThePluginIsAnArgument) {
    ToolResult r = Probe({plugins + "check_args_epn.pl", "1", "-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("STATUS 1 - -h\n"), std::string::npos) << r.out;
}

TEST_F(Perlprobe, CompileErrorEndsWithOne) {
    ToolResult r = Probe({plugins + "check_syntax_error.pl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("embedded perl ran " + plugins + "check_syntax_error.pl with error ", 0), 0u);
    EXPECT_NE(r.out.find("syntax error"), std::string::npos);
}

TEST_F(Perlprobe, PromptLoop) {
    ToolResult empty = Probe({}, "");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "Enter file name: ");

    // The last line has no newline, so it loses its last character: "3 xy" becomes "3 x".
    ToolResult r = Probe({}, plugins + "check_syntax_error.pl\n" + plugins + "check_args_epn.pl 3 xy");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Enter file name: embedded perl ran"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Enter file name: plugin return code: 3\nperl plugin output: 'STATUS 3 - x\n"),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 17), "Enter file name: ");
}

// Without the bootstrap script nothing can run: that is a failure, and the message names the
// path that was tried (the installed one, since worker/taskloom_p1.pl is not there either).
TEST_F(Perlprobe, MissingBootstrapScriptEndsWithOneAndItsPath) {
    if (access(PERLPROBE_P1_INSTALLED, F_OK) == 0)
        GTEST_SKIP() << "the script is installed on this machine";
    site::testing::TempDir dir("perlprobe_test");
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ToolResult r = Probe({plugins + "check_args_epn.pl", "0"});
    ASSERT_EQ(chdir(PERLPROBE_RUN_DIR), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: Could not open bootstrap script " PERLPROBE_P1_INSTALLED
                     ": No such file or directory\n");
}

}  // namespace
