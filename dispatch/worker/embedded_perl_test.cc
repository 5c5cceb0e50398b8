// Embedded Perl: which plugins run in the interpreter, and that a plugin run there gives the
// output and status of the same plugin run by perl itself.
#include "embedded_perl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <taskloom/job.h>
#include <taskloom/options.h>
#include "perl_test_support.h"

namespace {

namespace fs = std::filesystem;
const std::string plugins = TASKLOOM_WORKER_TESTDATA "/perl/";

// Brings perl's raw output into the form run_embedded_perl returns, where a newline is a backslash
// and an "n". The escaped text is malloc'd, so it is copied and freed here.
std::string escaped(const std::string &raw) {
    char *e = tl_escape_newlines(raw.c_str(), 0);
    std::string s = e;
    free(e);
    return s;
}

// One interpreter serves the whole suite, because it lives in a process-wide variable of the
// worker code. Plugins compiled by one test can therefore still be cached in the next.
class EmbeddedPerl : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tl_set_build_kind(TL_BUILD_WORKER);
        // Must be heap memory: deinit_embedded_perl, which each forked child also calls, passes
        // p1_file to free().
        p1_file = strdup(TASKLOOM_P1_SOURCE);
        setenv("COMPILE_COUNT_FILE", counter_file().c_str(), 1);  // %ENV is taken at start
        ASSERT_EQ(init_embedded_perl(environ), 0);
    }
    // The process id keeps test runs going on at the same time from counting into one file.
    static fs::path counter_file() {
        return fs::temp_directory_path() / ("compile_count." + std::to_string(getpid()));
    }
    // These switches are globals that the tests change, so each test starts from the same values.
    void SetUp() override {
        enable_embedded_perl = 1;
        use_embedded_perl_implicitly = 0;
        use_perl_cache = 1;
    }
};

TEST_F(EmbeddedPerl, MarkersDecide) {
    const struct {
        const char *file;
        int implicitly;
        bool embedded;
    } cases[] = {
        {"check_args_epn.pl", 0, true},        // "+epn" on line 2
        {"check_args_noepn.pl", 1, false},     // "-epn" on line 3 beats implicit use
        {"check_marker_late.pl", 0, false},    // line 11 is not read
        {"check_marker_late.pl", 1, true},
        {"check_shell_marker.sh", 1, false},   // no perl on line 1
        {"no_such_plugin.pl", 1, false},
    };
    for (const auto &c : cases) {
        use_embedded_perl_implicitly = c.implicitly;
        EXPECT_EQ(use_embedded_perl_for((plugins + c.file).c_str()), c.embedded) << c.file;
    }
    // The main switch wins even over a plugin marked "+epn".
    enable_embedded_perl = 0;
    EXPECT_FALSE(use_embedded_perl_for((plugins + "check_args_epn.pl").c_str()));
}

// The interpreter line counts within the first 79 characters of line 1 only, as fgets into
// an 80-byte line reads them.
TEST_F(EmbeddedPerl, FirstLineLimits) {
    fs::path dir = fs::temp_directory_path() / ("first_line." + std::to_string(getpid()));
    fs::create_directories(dir);
    // The first case is 2 + 68 + 9 = 79 characters, just what the reader takes in. The NUL case
    // needs its explicit length of 17, or the string would end after "#!".
    const struct {
        std::string text;
        bool embedded;
    } cases[] = {
        {"#!" + std::string(68, ' ') + "/bin/perl\n", true},  // ends at character 79
        {"#!" + std::string(69, ' ') + "/bin/perl\n", false},  // its last letter is the 80th
        {"#!" + std::string(68, ' ') + "/bin/perl", true},     // no newline at all
        {"#!/bin/sh\n#/bin/perl\n", false},                  // only on line 2
        {std::string("#!\0/usr/bin/perl\n", 17), false},      // behind a NUL byte
        {"", false},
    };
    // None of these files has a marker, so with the switch off even a good first line would give
    // false.
    use_embedded_perl_implicitly = 1;
    int i = 0;
    for (const auto &c : cases) {
        fs::path file = dir / ("plugin" + std::to_string(i++));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is examined.
        std::ofstream(file, std::ios::binary) << c.text;
        EXPECT_EQ(use_embedded_perl_for(file.c_str()), c.embedded) << c.text;
    }
    fs::remove_all(dir);
}

TEST_F(EmbeddedPerl, NotForTheInterpreter) {
    std::string out, err;
    EXPECT_EQ(run_embedded_perl((plugins + "check_args_noepn.pl 0 x").c_str(), out, err), -1);
}

TEST_F(EmbeddedPerl, RunsLikePerlItself) {
    // Each argument string starts with a space because the command is split at its first space.
    for (const std::string args : {" 0 a b", " 1 'two words' c", " 2", " 3 x", " 7 out-of-range"}) {
        std::string command = plugins + "check_args_epn.pl" + args;
        auto [code, output] = plain_perl_run(command);
        std::string out, err;
        int status = run_embedded_perl(command.c_str(), out, err);
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), code) << command;
        EXPECT_EQ(out, escaped(output)) << command;
        EXPECT_EQ(err, "");
    }
}

// No fork happens here: the status is 3 << 8, made by hand in the form of a wait status.
TEST_F(EmbeddedPerl, CompileErrorIsUnknownWithTheMessage) {
    std::string out, err;
    int status = run_embedded_perl((plugins + "check_syntax_error.pl").c_str(), out, err);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_NE(out.find("syntax error"), std::string::npos) << out;
    EXPECT_NE(out.find("check_syntax_error.pl line 4"), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST_F(EmbeddedPerl, RunTimeDieIsUnknownWithItsText) {
    std::string out, err;
    int status = run_embedded_perl((plugins + "check_dies.pl").c_str(), out, err);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(out, "partial\\nplugin gave up");
}

TEST_F(EmbeddedPerl, CacheKeepsTheCompiledPlugin) {
    fs::path counter = counter_file();
    std::string command = plugins + "check_compile_count.pl";
    // Compiling happens in the worker process and running in a fork, so the lines in the file
    // count compilations. The cached round comes first and expects one, which needs a plugin no
    // earlier test has compiled.
    auto compiles = [&](int cache) {
        fs::remove(counter);
        use_perl_cache = cache;
        std::string out, err;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(run_embedded_perl(command.c_str(), out, err), 0);
            EXPECT_EQ(out, "counted\\n");
        }
        std::ifstream f(counter);
        int lines = 0;
        for (std::string line; std::getline(f, line);)
            lines++;
        return lines;
    };
    EXPECT_EQ(compiles(1), 1);
    EXPECT_EQ(compiles(0), 3);  // flag "1": compiled afresh for every run
    fs::remove(counter);
}

}  // namespace
