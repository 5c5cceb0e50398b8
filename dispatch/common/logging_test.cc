// Log levels, modes and line formats.  The core's log and the system log are replaced by
// recorders here: this program defines sl_log (which the library only references weakly) and
// syslog (which takes precedence over the C library's).
#include <taskloom/logging.h>

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>
#include <unistd.h>

#include <string.h>

#include <regex>
#include <thread>
#include <string>
#include <vector>

#include <taskloom/options.h>

namespace {

// Drives tl_log through its modes and compares what arrives on captured standard output, in a log
// file or in the two recorder vectors. A test sets logmode and debug on the option record that the
// fixture has installed as tlm_opt, logs one line or one per level, and then looks at where the
// lines went. The vectors, the build kind, the core log hook and tlm_opt outlive a test, so they
// are cleared or put back around it.
struct Recorded {
  unsigned long type;
  // The raw format is kept next to the finished text so that a test can tell whether a message was
  // passed as data or as the format itself.
  std::string format, text;
};
std::vector<Recorded> core_lines;
std::vector<std::pair<int, std::string>> syslog_lines;

}  // namespace

// Stands outside the unnamed namespace, with C linkage, so that the library's weak reference
// resolves to it. The symbol is therefore present in the worker tests too, where just the build
// kind keeps lines away from it.
extern "C" void sl_log(unsigned long data_type, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Larger than the longest message of 65535 characters, so a cut seen by a test comes from the
  // library and not from the recorder.
  char buf[70000];
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  core_lines.push_back({data_type, fmt, buf});
}

extern "C" void syslog(int priority, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char buf[70000];
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  syslog_lines.emplace_back(priority, buf);
}

namespace {

class TlLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // write_core_log calls sl_log in the module kind; as a worker the core lines would go to
    // standard output instead.
    tl_set_build_kind(TL_BUILD_MODULE);
    opt_ = tlm_new_options();
    tlm_opt = opt_;
    core_lines.clear();
    syslog_lines.clear();
  }
  // Freeing the record also resets tlm_opt when it still points there, so a later tl_log doesn't
  // read freed memory.
  void TearDown() override {
    tlm_free_opt(opt_);
    tl_set_build_kind(TL_BUILD_WORKER);
  }
  // Logs one line at each level and returns standard output.
  std::string LogAllLevels() {
    // Starts a capture of its own and ends it below, so a test can call this repeatedly and see
    // the new lines alone.
    testing::internal::CaptureStdout();
    tl_log(TL_LOG_ERROR, "e %d\n", 1);
    tl_log(TL_LOG_INFO, "i %d\n", 2);
    tl_log(TL_LOG_DEBUG, "d %d\n", 3);
    tl_log(TL_LOG_TRACE, "t %d\n", 4);
    return testing::internal::GetCapturedStdout();
  }
  // The date is matched by its digits since the time varies. The level must be given padded to
  // five characters, as in "INFO ".
  std::string Prefix(const char* level) {
    return "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\\[" + std::to_string(getpid()) +
           "\\]\\[" + level + "\\] ";
  }
  tlm_options* opt_ = nullptr;
};

// debug is the highest level let through: 0 passes errors and info, 1 adds debug, 2 adds trace.
TEST_F(TlLoggingTest, LevelsInStdoutMode) {
  struct Case {
    int debug;
    std::vector<std::string> lines;
  } cases[] = {
      {0, {"ERROR\\] e 1", "INFO \\] i 2"}},
      {1, {"ERROR\\] e 1", "INFO \\] i 2", "DEBUG\\] d 3"}},
      {2, {"ERROR\\] e 1", "INFO \\] i 2", "DEBUG\\] d 3", "TRACE\\] t 4"}},
  };
  for (auto& c : cases) {
    opt_->logmode = TL_LOGMODE_STDOUT;
    opt_->debug = c.debug;
    std::string out = LogAllLevels();
    std::string pattern;
    // The expected pieces begin inside the level bracket, which the pattern here opens.
    for (auto& l : c.lines)
      pattern += "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\\[" + std::to_string(getpid()) +
                 "\\]\\[" + l + "\n";
    // The match covers the whole output, so a surplus line fails as well as a missing one.
    EXPECT_TRUE(std::regex_match(out, std::regex(pattern))) << c.debug << ":\n" << out;
  }
}

TEST_F(TlLoggingTest, WithoutOptionsOnlyErrorsReachStdout) {
  // Without options the limit is -1 and the mode is standard output, and errors pass whatever the
  // limit is.
  tlm_opt = nullptr;
  std::string out = LogAllLevels();
  EXPECT_TRUE(std::regex_match(out, std::regex(Prefix("ERROR") + "e 1\n"))) << out;
}

TEST_F(TlLoggingTest, HighDebugAndToolsModeWriteBareMessages) {
  opt_->logmode = TL_LOGMODE_FILE;
  // From 5 on, messages go bare to standard output even though file mode is set; tools mode does
  // the same at any level.
  opt_->debug = 5;
  EXPECT_EQ(LogAllLevels(), "e 1\ni 2\nd 3\nt 4\n");
  opt_->logmode = TL_LOGMODE_TOOLS;
  opt_->debug = 0;
  EXPECT_EQ(LogAllLevels(), "e 1\ni 2\n");
}

TEST_F(TlLoggingTest, FileModeWritesToTheOpenFile) {
  opt_->logmode = TL_LOGMODE_FILE;
  opt_->debug = 1;
  // A temporary file that the system removes when it is closed.
  opt_->logfile_stream = tmpfile();
  EXPECT_EQ(LogAllLevels(), "");
  // A stream needs repositioning between writing and reading.
  rewind(opt_->logfile_stream);
  char buf[4096];
  size_t n = fread(buf, 1, sizeof buf, opt_->logfile_stream);
  fclose(opt_->logfile_stream);
  // Reset after closing, as the next lines would otherwise be written to a closed stream. The null
  // also sets up the fallback checked below.
  opt_->logfile_stream = nullptr;
  std::string pattern = Prefix("ERROR") + "e 1\n" + Prefix("INFO ") + "i 2\n" + Prefix("DEBUG") +
                        "d 3\n";
  EXPECT_TRUE(std::regex_match(std::string(buf, n), std::regex(pattern))) << std::string(buf, n);
  // Without an open file the lines go to standard output.
  std::string out = LogAllLevels();
  EXPECT_TRUE(std::regex_search(out, std::regex(Prefix("INFO ") + "i 2\n"))) << out;
}

TEST_F(TlLoggingTest, SyslogPriorities) {
  opt_->logmode = TL_LOGMODE_SYSLOG;
  opt_->debug = 2;
  EXPECT_EQ(LogAllLevels(), "");
  std::string pid = std::to_string(getpid());
  // Stops the test before the indexing below runs past the end.
  ASSERT_EQ(syslog_lines.size(), 4u);
  EXPECT_EQ(syslog_lines[0], std::make_pair(LOG_ERR, "[" + pid + "][ERROR] e 1\n"));
  EXPECT_EQ(syslog_lines[1], std::make_pair(LOG_INFO, "[" + pid + "][INFO ] i 2\n"));
  EXPECT_EQ(syslog_lines[2], std::make_pair(LOG_DEBUG, "[" + pid + "][DEBUG] d 3\n"));
  // The system log has no trace priority, so trace shares LOG_DEBUG and can be told apart by the
  // level in brackets. No date is written in this mode.
  EXPECT_EQ(syslog_lines[3], std::make_pair(LOG_DEBUG, "[" + pid + "][TRACE] t 4\n"));
}

TEST_F(TlLoggingTest, CoreModeHandsLinesToTheCore) {
  opt_->logmode = TL_LOGMODE_CORE;
  opt_->debug = 0;
  EXPECT_EQ(LogAllLevels(), "");
  ASSERT_EQ(core_lines.size(), 2u);
  EXPECT_EQ(core_lines[0].text, "taskloom: ERROR - e 1\n");
  EXPECT_EQ(core_lines[1].text, "taskloom: i 2\n");
  EXPECT_EQ(core_lines[1].type, 262144u);
  EXPECT_EQ(core_lines[1].format, "%s");

  // A percent sign in the message reaches the core verbatim.
  core_lines.clear();
  // Used as a format, this text would make the core read an argument that was not passed.
  tl_log(TL_LOG_INFO, "%s\n", "100%s done");
  ASSERT_EQ(core_lines.size(), 1u);
  EXPECT_EQ(core_lines[0].text, "taskloom: 100%s done\n");
}

TEST_F(TlLoggingTest, CoreModeSilencedAndHighDebug) {
  opt_->logmode = TL_LOGMODE_CORE;
  // In core mode -1 silences errors as well, unlike the other modes, where an error gets through
  // at any limit. At 5 the lines keep their prefix but go to standard output instead of the core.
  opt_->debug = -1;
  EXPECT_EQ(LogAllLevels(), "");
  EXPECT_TRUE(core_lines.empty());
  opt_->debug = 5;
  EXPECT_EQ(LogAllLevels(), "taskloom: ERROR - e 1\ntaskloom: i 2\ntaskloom: d 3\ntaskloom: t 4\n");
  EXPECT_TRUE(core_lines.empty());
}

TEST_F(TlLoggingTest, CoreModeInTheWorkerHasNoCore) {
  tl_set_build_kind(TL_BUILD_WORKER);
  opt_->logmode = TL_LOGMODE_CORE;
  testing::internal::CaptureStdout();
  tl_log(TL_LOG_INFO, "hello\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "core logger is not available for worker: taskloom: hello\n");
  EXPECT_TRUE(core_lines.empty());
}

// The override silences one thread, for as long as that thread keeps it.
TEST_F(TlLoggingTest, ThreadDebugOverrideStaysOnItsThreadAndIsRestored) {
  opt_->logmode = TL_LOGMODE_CORE;
  opt_->debug = 1;
  // While -1 holds on this thread, the info line below is dropped although debug is 1.
  int previous = tl_set_thread_debug_override(-1);
  EXPECT_EQ(previous, TL_NO_LEVEL_OVERRIDE);
  tl_log(TL_LOG_INFO, "silenced\n");
  std::thread other([] { tl_log(TL_LOG_DEBUG, "other thread\n"); });
  // Joining first fixes the order of the two recorded lines and keeps both threads from changing
  // core_lines at once.
  other.join();
  EXPECT_EQ(tl_set_thread_debug_override(previous), -1);
  tl_log(TL_LOG_DEBUG, "restored\n");
  ASSERT_EQ(core_lines.size(), 2u);
  EXPECT_EQ(core_lines[0].text, "taskloom: other thread\n");
  EXPECT_EQ(core_lines[1].text, "taskloom: restored\n");
}

TEST_F(TlLoggingTest, CoreLogHookTakesTheLinesItWants) {
  opt_->logmode = TL_LOGMODE_CORE;
  // Static because the hook is a plain function pointer: a lambda that captured a local could not
  // be converted to one.
  static std::vector<std::string> taken;
  taken.clear();
  tl_set_core_log_hook([](const char *text) {
    // Returning 0 declines the line, which then goes on to the core; 1 takes it.
    if (strstr(text, "queued") == nullptr) return 0;
    taken.emplace_back(text);
    return 1;
  });
  tl_log(TL_LOG_INFO, "queued line\n");
  tl_log(TL_LOG_INFO, "direct line\n");
  // The hook is process-wide and would otherwise keep taking lines in later tests.
  tl_set_core_log_hook(nullptr);
  EXPECT_EQ(taken, std::vector<std::string>{"taskloom: queued line\n"});
  ASSERT_EQ(core_lines.size(), 1u);
  EXPECT_EQ(core_lines[0].text, "taskloom: direct line\n");
}

TEST_F(TlLoggingTest, MessagesAreCutAt65535Characters) {
  opt_->logmode = TL_LOGMODE_TOOLS;
  std::string big(70000, 'x');
  testing::internal::CaptureStdout();
  tl_log(TL_LOG_INFO, "%s", big.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout().size(), 65535u);
  opt_->logmode = TL_LOGMODE_CORE;
  tl_log(TL_LOG_INFO, "%s", big.c_str());
  ASSERT_EQ(core_lines.size(), 1u);
  // The prefix counts towards the limit: "taskloom: " takes 10 characters, which leaves 65525 of
  // the message.
  EXPECT_EQ(core_lines[0].text.size(), 65535u);
}

}  // namespace
