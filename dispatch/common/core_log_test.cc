// Core-mode logging through the core's own log: a program holding the real core loads the
// common library as a shared library (as the broker module is loaded) and reads its log file.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sentrel/logging.h>

namespace {

// Calls the probe function of a shared library opened with dlopen, while the test program itself
// writes through sl_log, and checks what both leave in one log file. SetUp points the core's
// global log_file at a fresh temporary file before the library is loaded. LogText closes the log
// and reads the file back, so it belongs after the last write.
typedef void (*ProbeFn)(int level, const char* text, int debug);

class TlCoreLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/taskloom-corelog-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = tmpl;
    close_log_file();
    // The path is a heap copy because the next SetUp hands it to free().
    free(log_file);
    log_file = strdup(path_.c_str());
    use_syslog = 0;
    // RTLD_NOW makes an unresolved symbol fail here with a dlerror text, not at the first call
    // into the library.
    handle_ = dlopen(TASKLOOM_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    probe_ = reinterpret_cast<ProbeFn>(dlsym(handle_, "probe_core_log"));
    ASSERT_NE(probe_, nullptr) << dlerror();
  }
  void TearDown() override {
    close_log_file();
    unlink(path_.c_str());
  }
  std::string LogText() {
    close_log_file();
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string path_;
  void* handle_ = nullptr;
  ProbeFn probe_ = nullptr;
};

TEST_F(TlCoreLogTest, LinesReachTheCoreLog) {
  testing::internal::CaptureStdout();
  // The %s has to arrive unchanged: text used as a format string would look for an argument that
  // is not there.
  probe_(0, "module says 100%s done\n", 0);
  probe_(-1, "module failed\n", 0);
  probe_(1, "not at this level\n", 0);
  testing::internal::GetCapturedStdout();
  std::string log = LogText();
  EXPECT_NE(log.find("] taskloom: module says 100%s done\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] taskloom: ERROR - module failed\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("not at this level"), std::string::npos) << log;
  EXPECT_EQ(log.find("core logger is not available"), std::string::npos) << log;
}

// The module's result thread logs beside the core's thread.
TEST_F(TlCoreLogTest, LinesFromAnotherThreadStayWhole) {
  testing::internal::CaptureStdout();
  std::thread other([this] {
    for (int i = 0; i < 200; ++i) probe_(0, "from the result thread\n", 0);
  });
  for (int i = 0; i < 200; ++i) sl_log(NSLOG_INFO_MESSAGE, "from the core thread\n");
  other.join();
  testing::internal::GetCapturedStdout();
  std::istringstream lines(LogText());
  std::string line;
  int module = 0, core = 0;
  // A line broken up by the other thread matches neither pattern, or leaves one count short of
  // 200.
  while (std::getline(lines, line)) {
    if (line.find("] taskloom: from the result thread") != std::string::npos) ++module;
    else if (line.find("] from the core thread") != std::string::npos) ++core;
    else ADD_FAILURE() << "torn line: " << line;
  }
  EXPECT_EQ(module, 200);
  EXPECT_EQ(core, 200);
}

}  // namespace
