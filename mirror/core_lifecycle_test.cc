// The core started inside this process from a configuration generated from a scripted remote
// site, with livestatus.so loaded and serving the mirror's socket; then torn down and started
// again, as every restart of the mirror does.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <libsentrel/iobroker.h>
#include <sentrel/broker.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/macros.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>
#include <sentrel/process.h>

#include "core_lifecycle.h"
#include "mirror_testing.h"
#include "module_in_core.h"

extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

using livestatus_testing::Ask;

class CoreInMirror : public mirror_testing::MirrorSite {
 protected:
  void SetUp() override {
    MirrorSite::SetUp();
    if (!zurize_iobs) zurize_iobs = iobroker_create();
  }
  // Asks the mirror's socket from another thread while this one serves the module's hand-overs.
  std::string AskMirror(const std::string& request) {
    std::atomic<bool> done{false};
    std::string answer;
    std::thread client([&] {
      answer = Ask(output_socket_path, request);
      done = true;
    });
    while (!done) iobroker_poll(zurize_iobs, 20);
    client.join();
    return answer;
  }
};

bool IsCharacterDevice(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

TEST_F(CoreInMirror, StartsServesAndStartsAgainAfterTeardown) {
  for (int life = 0; life < 2; life++) {
    sigrestart = life == 0;
    ASSERT_EQ(write_config_files(), 0);
    ASSERT_EQ(initialize_core(), 0);
    EXPECT_EQ(daemon_mode, 1) << "outside verbose mode";
    ASSERT_NE(find_service("web01", "PING"), nullptr);
    broker_program_state(NEBTYPE_PROCESS_EVENTLOOPSTART, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
    std::string hosts = AskMirror("GET hosts\nColumns: name alias\n");
    EXPECT_NE(hosts.find("web01;Web\\; front\n"), std::string::npos) << hosts;
    EXPECT_NE(hosts.find("db01;db01\n"), std::string::npos) << hosts;

    ASSERT_EQ(deinitialize_core(), 0);
    EXPECT_EQ(find_host("web01"), nullptr);
    EXPECT_TRUE(IsCharacterDevice("/dev/null")) << "the generated status file is never deleted";
    ASSERT_NE(log_file, nullptr) << "the mirror goes on logging after the clean-up";
    EXPECT_EQ(std::string(log_file), tmp("umbravex.log"));
    EXPECT_EQ(macro_user[0], nullptr);
  }
  sigrestart = 0;
}

TEST_F(CoreInMirror, AnUndefinedTimePeriodEndsTheStart) {
  // Forked here: a child started afresh would make the fixture's folder again and leave it.
  GTEST_FLAG_SET(death_test_style, "fast");
  site->SetTable("timeperiods", {"name", "alias"}, {});
  ASSERT_EQ(write_config_files(), 0);
  EXPECT_EXIT(initialize_core(), ::testing::ExitedWithCode(1), "");
  // The message goes to standard output, which the death test does not see: run it again in
  // a child and read it there.
  ::testing::internal::CaptureStdout();
  pid_t pid = fork();
  if (pid == 0) {
    initialize_core();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(out.find("Error processing object config files. Bailing out\n"), std::string::npos) << out;
}

}  // namespace
