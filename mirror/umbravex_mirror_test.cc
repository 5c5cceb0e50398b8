// umbravex as a program mirroring a scripted remote site: the mirror's socket serves the
// remote objects and state, a state change reaches it within a refresh, and a stop is clean.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>

#include <site/process.h>
#include <site/wait.h>

#include "mirror_testing.h"
#include "module_in_core.h"

extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

using livestatus_testing::Ask;
using site::testing::FileExists;
using site::testing::WaitFor;

class Mirror : public mirror_testing::RemoteWithState {};

TEST_F(Mirror, ServesTheRemoteSiteAndFollowsAStateChange) {
  SetRemoteState();
  site::testing::ChildProcess mirror({UMBRAVEX_BIN, "-i", dir.File("remote"), "-o", dir.File("out"), "-l",
                                      LIVESTATUS_MODULE, "-r", "0.2"},
                                     dir.File("umbravex.out"));
  std::string live = dir.File("out/live");
  auto hosts = [&] { return Ask(live, "GET hosts\nColumns: name state plugin_output\n"); };
  ASSERT_TRUE(WaitFor([&] { return hosts().find("web01;1;CRITICAL - down\n") != std::string::npos; }, 20000))
      << hosts() << site::testing::ReadFile(dir.File("out/tmp/umbravex.log"));
  EXPECT_NE(Ask(live, "GET downtimes\nColumns: id triggered_by\n").find("7;9\n"), std::string::npos);

  SetHosts({{"web01", {{"state", "0"}, {"plugin_output", "OK - back"}, {"last_check", "4000000000"}}},
            {"db01", {}}});
  EXPECT_TRUE(WaitFor([&] { return hosts().find("web01;0;OK - back\n") != std::string::npos; }, 10000)) << hosts();

  // A remote restart with a new host: the mirror writes a new configuration and starts its
  // core again at the first status copy that sees the new start time.
  SetHosts({{"web01", {}}, {"db01", {}}, {"new01", {}}});
  SetStatus(2000);
  EXPECT_TRUE(WaitFor([&] { return hosts().find("new01;0;") != std::string::npos; }, 10000)) << hosts();
  EXPECT_NE(site::testing::ReadFile(dir.File("out/tmp/umbravex.log")).find("remote site has restarted, need new config...\n"),
            std::string::npos);

  int status = mirror.Signal(SIGTERM, 20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(FileExists(live));
  EXPECT_FALSE(FileExists(dir.File("out/tmp/objects.cfg")));
}

}  // namespace
