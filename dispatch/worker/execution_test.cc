// Command execution: argument splitting, the shell rule, restricted paths, exit-code mapping,
// and real plugins and commands run through the real runner.
#include "execution.h"
#include "embedded_perl.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <taskloom/job.h>
#include <taskloom/options.h>

namespace {

namespace fs = std::filesystem;

// The value is fixed at build time. When it is empty, the test that needs a real plugin skips
// itself; the other tests do without this folder.
const std::string plugin_dir = SITE_PLUGIN_DIR;

// Gives each test fresh options with the identifier "tester" and a scratch folder, so that
// restrictions and flags set by one test do not reach the next.
class Execution : public ::testing::Test {
  protected:
    // The interpreter is started once for the whole suite, because run_check_command offers
    // unrefused commands to it before choosing between shell and execvp. The empty environment
    // array is static so that it outlives this call.
    static void SetUpTestSuite() {
        p1_file = strdup(TASKLOOM_P1_SOURCE);
        static char *env[] = {nullptr};
        ASSERT_EQ(init_embedded_perl(env), 0);
    }
    void SetUp() override {
        tl_set_build_kind(TL_BUILD_WORKER);
        tlm_opt = tlm_new_options();
        tlm_opt->identifier = strdup("tester");
        // The pid in the name keeps test processes running at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("exec_test." + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        tlm_free_opt(tlm_opt);
        // The execution code tests tlm_opt for null before reading it, so the pointer must not be
        // left on freed options.
        tlm_opt = nullptr;
        // remove_all deletes a symbolic link itself and does not follow it, which matters because
        // one test leaves a link to /bin in here.
        fs::remove_all(dir_);
    }
    void restrict_to(const std::string &path) {
        // Stores a heap copy, since path may be a temporary. A count above zero is what switches
        // the checks in restricted_path_refusal on.
        tlm_opt->restrict_path[tlm_opt->restrict_path_count++] = strdup(path.c_str());
    }
    fs::path dir_;
};

TEST_F(Execution, SplitsArgumentsAtRunsOfWhiteSpace) {
    // A writable array, not a literal pointer: the split puts terminators into the text and argv
    // points into it.
    char text[] = "  /bin/echo  a\t b  ";
    char *argv[8];
    ASSERT_EQ(split_command_args(text, argv, 8), 3);
    EXPECT_STREQ(argv[0], "/bin/echo");
    EXPECT_STREQ(argv[1], "a");
    EXPECT_STREQ(argv[2], "b");
    EXPECT_EQ(argv[3], nullptr);

    char many[] = "a b c d e";
    // With max 4 the loop stops after "a", "b" and "c", which leaves slot 3 for the closing null.
    EXPECT_EQ(split_command_args(many, argv, 4), 3);  // the rest is ignored
    EXPECT_EQ(argv[3], nullptr);
}

TEST_F(Execution, ShellOnlyWhenNeeded) {
    const struct {
        const char *command;
        bool shell;
    } cases[] = {
        {"/usr/lib/x/check_dummy 0 ok", false}, {"./check_dummy 1", false},
        {"check_dummy 0", true},                {"/bin/echo a | /bin/cat", true},
        {"   ", true},                          {"/bin/echo $HOME", true},
        {"/bin/echo 'a b'", true},
    };
    // Two rules decide: a first character other than "." or "/" means the shell, which also covers
    // the blank command, and so does a shell character anywhere. Quotes count because the plain
    // splitter would cut 'a b' in two and keep the quote marks.
    for (const auto &c : cases)
        EXPECT_EQ(needs_shell(c.command), c.shell) << c.command;
}

TEST_F(Execution, SignalNames) {
    char buf[32];
    EXPECT_STREQ(get_signal_name(9, buf, sizeof buf), "SIGKILL");
    // 16 is the last number in the name table. From 17 on the name is written into buf, so buf
    // must live as long as the result is used.
    EXPECT_STREQ(get_signal_name(16, buf, sizeof buf), "SIGURG");
    EXPECT_STREQ(get_signal_name(17, buf, sizeof buf), "signal 17");
}

TEST_F(Execution, MapsExitCodes) {
    const struct {
        int code;
        bool workaround;
        int rc;
        const char *text;
    } cases[] = {
        {0, false, 0, "out"},
        {3, false, 3, "out"},
        {4, false, 2, "CRITICAL: Return code of 4 is out of bounds. (worker: tester)\\nout"},
        {5, false, 2, "CRITICAL: Return code of 5 is out of bounds. (worker: tester)\\nout"},
        {25, false, 25, "CRITICAL: Return code of 25 is out of bounds. (worker: tester)\\nout"},
        {7, true, 7, "CRITICAL: Return code of 7 is out of bounds. (worker: tester)\\nout"},
        {126, false, 2, "CRITICAL: Return code of 126 is out of bounds. Make sure the plugin "
                        "you're trying to run is executable. (worker: tester)"},
        {127, false, 2, "CRITICAL: Return code of 127 is out of bounds. Make sure the plugin "
                        "you're trying to run actually exists. (worker: tester)"},
        {137, false, 2, "CRITICAL: Return code of 137 is out of bounds. Plugin exited by signal "
                        "SIGKILL. (worker: tester)\\nout"},
        {143, true, 2, "CRITICAL: Return code of 143 is out of bounds. Plugin exited by signal "
                       "SIGTERM. (worker: tester)\\nout"},
    };
    for (const auto &c : cases) {
        // The workaround keeps an out-of-range code as it is, so 7 stays 7, but the signal range
        // is handled before it: 143 becomes 2 even with the workaround on. 25 keeps its value
        // either way.
        tlm_opt->workaround_rc_25 = c.workaround;
        int rc = -1;
        EXPECT_EQ(map_exit_code(c.code, "out", "tester", rc), c.text) << c.code;
        EXPECT_EQ(rc, c.rc) << c.code;
    }
}

TEST_F(Execution, RestrictedPathsRefuseWhatIsNotBelowTheFolder) {
    fs::create_directories(dir_ / "p");
    fs::create_directories(dir_ / "pX");
    // The text p/outside/rm lies below the allowed folder, but once the link is resolved the
    // program is in /bin. Only a comparison of resolved paths refuses it.
    fs::create_symlink("/bin", dir_ / "p" / "outside");
    std::string p = (dir_ / "p").string();
    restrict_to(p);

    EXPECT_EQ(restricted_path_refusal((p + "/check_x -w 1").c_str()), "");
    // Neither sub nor check_x exists. The part that exists is resolved and the rest normalised as
    // text, giving p/check_x, which is allowed.
    EXPECT_EQ(restricted_path_refusal((p + "/sub/../check_x").c_str()), "");
    EXPECT_EQ(restricted_path_refusal("check_x 1"),
              "ERROR: restricted paths in affect, but command does not start with an absolute "
              "path: check_x ...\n");
    // The program is below the allowed folder, so this refusal comes from the character check,
    // which runs before the folder check.
    std::string semicolon = p + "/check_x; rm";
    EXPECT_EQ(restricted_path_refusal(semicolon.c_str()),
              "ERROR: restricted paths in affect, but command contains forbidden character(s): " +
                  semicolon.substr(0, 8) + "...\n");
    // In turn: climbing out with "..", a sibling that shares the text prefix, a link leading
    // outside, and the folder itself, which fails because a "/" must follow the folder's name.
    // Messages quote just the first eight characters of the command.
    for (const std::string &bad : {p + "/../../../bin/rm", p + "X/check_x", p + "/outside/rm", p}) {
        EXPECT_EQ(restricted_path_refusal(bad.c_str()),
                  "ERROR: command does not start with any of the restricted paths: " +
                      bad.substr(0, 8) + "...\n")
            << bad;
    }
}

TEST_F(Execution, RestrictedCommandIsNotRun) {
    restrict_to((dir_ / "p").string());
    std::string marker = (dir_ / "ran").string();
    std::string out, err;
    int status = run_check_command(("/usr/bin/touch " + marker).c_str(), out, err);
    EXPECT_TRUE(WIFEXITED(status));
    // A refusal is returned as a made-up wait status, 3 << 8, so callers decode it like that of a
    // real process. The missing marker file proves that nothing was started.
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(out.rfind("ERROR: command does not start with any of the restricted paths: ", 0), 0u);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Execution, RealPluginThroughExecvp) {
    if (plugin_dir.empty())
        GTEST_SKIP() << "no plugins";
    std::string out, err;
    int status = run_check_command((plugin_dir + "/check_dummy  1   two words").c_str(), out, err);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Runs of blanks separate arguments, so the plugin receives "1", "two" and "words" and prints
    // just its second one. The newline comes back escaped, as a backslash and an "n".
    EXPECT_EQ(out, "WARNING: two\\n");
    EXPECT_EQ(err, "");
}

// "#" is no shell character: an absolute command keeps it as an argument of its own, while the
// shell, which a command without a leading "/" goes through, reads it as a comment.
TEST_F(Execution, AbsoluteCommandRunsWithoutTheShell) {
    const struct {
        const char *command;
        const char *output;
    } cases[] = {
        {"/bin/echo  first   #second", "first #second\\n"},
        {"echo  first   #second", "first\\n"},
        {"/bin/echo first | /bin/cat", "first\\n"},
    };
    for (const auto &c : cases) {
        std::string out, err;
        EXPECT_EQ(WEXITSTATUS(run_check_command(c.command, out, err)), 0) << c.command;
        EXPECT_EQ(out, c.output) << c.command;
    }
}

// One "Sig...:" mask of /proc/<pid>/status in a command's escaped output, as a number.
unsigned long long SignalMask(const std::string &status, const std::string &name) {
    size_t at = status.find(name + ":\t");
    // Skips the name, the colon and the tab, then parses hex up to the first other character. A
    // missing line yields all bits set, so the checks for zero fail instead of passing by
    // accident.
    return at == std::string::npos ? ~0ULL : std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
}

// A started command has no blocked signals, the default action for those the worker ignores or
// catches itself, and what else the worker ignores stays ignored.
TEST_F(Execution, StartedCommandsSignalActions) {
    struct sigaction ignore = {}, catcher = {}, saved[4];
    ignore.sa_handler = SIG_IGN;
    catcher.sa_handler = [](int) {};
    // SIGUSR2 is the one signal here that the runner does not reset. Ignored signals stay ignored
    // across exec, so it must still show as ignored in the command.
    const int changed[] = {SIGPIPE, SIGHUP, SIGUSR2, SIGALRM};
    for (int i = 0; i < 4; i++)
        sigaction(changed[i], changed[i] == SIGALRM ? &catcher : &ignore, &saved[i]);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    // A blocked mask also survives exec, so SigBlk is zero only if the runner clears it.
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, &old);

    // The first command is executed directly, the second through the shell. Its exec makes cat
    // replace the shell, so the masks read are those of the process the runner started.
    for (const char *command : {"/bin/cat /proc/self/status", "exec cat /proc/self/status"}) {
        std::string out, err;
        EXPECT_EQ(WEXITSTATUS(run_check_command(command, out, err)), 0) << command;
        // Signal n is bit n-1 in these masks: SIGPIPE, 13, is 0x1000.
        auto bit = [](int sig) { return 1ULL << (sig - 1); };
        EXPECT_EQ(SignalMask(out, "SigBlk"), 0u) << command;
        unsigned long long ignored = SignalMask(out, "SigIgn");
        EXPECT_EQ(ignored & (bit(SIGPIPE) | bit(SIGHUP) | bit(SIGALRM)), 0u) << command;
        EXPECT_NE(ignored & bit(SIGUSR2), 0u) << command;
        EXPECT_EQ(SignalMask(out, "SigCgt"), 0u) << command;
    }
    // Mask and actions belong to the whole process, so they are put back for the tests that run
    // after this one.
    sigprocmask(SIG_SETMASK, &old, nullptr);
    for (int i = 0; i < 4; i++)
        sigaction(changed[i], &saved[i], nullptr);
}

TEST_F(Execution, ShellCommandWithStandardError) {
    std::string out, err;
    int status = run_check_command("echo one; echo two; echo '  problem  ' >&2; exit 2", out, err);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(out, "one\\ntwo\\n");
    // Error output is trimmed before escaping, which removes the blanks and the final newline;
    // standard output above keeps its last newline.
    EXPECT_EQ(err, "problem");
}

TEST_F(Execution, MissingAndNotExecutablePlugins) {
    std::string out, err;
    // The path has a slash, so it is executed without a search. The failed exec reports ENOENT,
    // which becomes 127; a file without execute permission gives EACCES and 126.
    EXPECT_EQ(WEXITSTATUS(run_check_command((dir_ / "no_such_plugin").c_str(), out, err)), 127);
    std::string plain = (dir_ / "not_executable").string();
    std::ofstream(plain) << "#!/bin/sh\necho hi\n";
    chmod(plain.c_str(), 0644);
    EXPECT_EQ(WEXITSTATUS(run_check_command(plain.c_str(), out, err)), 126);
}

TEST_F(Execution, BothPipesAreDrainedWhileTheCommandRuns) {
    // Each stream alone fills a pipe several times over; reading one to its end first would
    // leave the command blocked on the other.
    std::string out, err;
    int status = run_check_command(
        "head -c 300000 /dev/zero | tr '\\0' b >&2; head -c 300000 /dev/zero | tr '\\0' a", out,
        err);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // 300000 bytes stay under the reader's cap and the letters need no escaping, so the sizes must
    // match exactly.
    EXPECT_EQ(out.size(), 300000u);
    EXPECT_EQ(err.size(), 300000u);
}

TEST_F(Execution, OverlongOutputIsCutButTheCommandEnds) {
    std::string out, err;
    int status = run_check_command("head -c 3000000 /dev/zero | tr '\\0' a", out, err);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GE(out.size(), 983040u);
    // The chunk that crosses the cap is kept whole and later ones are read but dropped, so the
    // text may run over by part of a chunk.
    EXPECT_LE(out.size(), 983040u + 65535u);
}

TEST_F(Execution, SignalledPluginIsCritical) {
    tl_job *job = tl_new_job(tlm_opt);
    job->type = strdup("service");
    job->command_line = strdup("echo before; kill -9 $$");
    job->timeout = 10;
    // With fork_exec set, a further child runs the command and exits with 137, 128 plus signal 9.
    // The parent maps that to 2 and puts its message before the output the child had already
    // escaped.
    EXPECT_EQ(execute_safe_command(job, 1, "tester"), 0);
    EXPECT_EQ(job->return_code, 2);
    EXPECT_STREQ(job->output, "CRITICAL: Return code of 137 is out of bounds. Plugin exited by "
                              "signal SIGKILL. (worker: tester)\\nbefore\\n");
    free_job(job);
}

TEST_F(Execution, TimeOutInAFurtherChildReplacesTheOutput) {
    tl_job *job = tl_new_job(tlm_opt);
    job->type = strdup("service");
    job->command_line = strdup("/bin/sleep 30");
    job->timeout = 1;
    struct timeval before, after;
    gettimeofday(&before, nullptr);
    // The child's alarm fires after 1 second and its staged kills pause for a second twice, so
    // about 3 seconds pass. The parent sends no signal: it finds more than the 1 second allowed
    // and replaces the result.
    EXPECT_EQ(execute_safe_command(job, 1, "tester"), 0);
    gettimeofday(&after, nullptr);
    EXPECT_EQ(job->return_code, 2);
    EXPECT_EQ(job->early_timeout, 1);
    EXPECT_STREQ(job->output, "(Service Check Timed Out On Worker: tester)");
    EXPECT_LT(after.tv_sec - before.tv_sec, 10);
    free_job(job);
}

TEST_F(Execution, TimeOutReachesAPluginThatNeverComesBack) {
    tl_job *job = tl_new_job(tlm_opt);
    job->type = strdup("host");
    // Code that never waits does not look at the time-out flag. The first alarm sets it and arms
    // another for 2 seconds later, which jumps to the escape point if one is set, or else kills
    // the process group.
    job->command_line = strdup(TASKLOOM_WORKER_TESTDATA "/perl/check_compiles_forever.pl");
    job->timeout = 1;
    EXPECT_EQ(execute_safe_command(job, 1, "tester"), 0);
    EXPECT_EQ(job->return_code, 2);
    EXPECT_STREQ(job->output, "(Host Check Timed Out On Worker: tester)");
    free_job(job);
}

}  // namespace
