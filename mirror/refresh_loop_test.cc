// The mirror's loops on a virtual clock: the refresh loop's busy and idle waits, the run of
// failed refreshes that ends a life of the core, and the outer loop of the program while the
// remote site goes away and comes back. The waits are handed to the test, which moves the
// clock and serves the mirror's local clients meanwhile, so hours pass in milliseconds.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include <libsentrel/iobroker.h>
#include <sentrel/clock.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/process.h>

#include "ask.h"
#include "config_writer.h"
#include "livestatus_client.h"
#include "mirror_testing.h"
#include "refresh.h"
#include "umbravex.h"

extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

using Fault = livestatus::testing::ScriptedSite::Fault;

constexpr time_t kStart = 1900000000;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class Loop : public mirror_testing::RemoteWithState {
 protected:
  // One wait the mirror asked for: when, how long, and how many refreshes had begun by then.
  struct Wait {
    time_t at;
    double seconds;
    size_t refreshes;
  };
  static inline std::function<void(double)> on_wait;
  std::vector<Wait> waits;

  void SetUp() override {
    RemoteWithState::SetUp();
    SetRemoteState();
    if (!zurize_iobs) zurize_iobs = iobroker_create();
    sl_clock_set(kStart, 0);
    refresh_interval = 3000000.0;
    last_request_count = 0;  // as at the start of the process
    mirror_wait_hook = [](double seconds) { on_wait(seconds); };
  }
  void TearDown() override {
    mirror_wait_hook = nullptr;
    on_wait = nullptr;
    sl_clock_real();
    sigshutdown = sigrestart = 0;
    last_program_restart = 0;
    last_request = 0;
    last_refresh = 0;
    RemoteWithState::TearDown();
  }

  // Every wait is recorded, passes on the virtual clock, and then `then` runs.
  void OnWait(std::function<void(const Wait&)> then) {
    on_wait = [this, then](double seconds) {
      waits.push_back({sl_time(), seconds, Refreshes()});
      sl_clock_advance(static_cast<long long>(seconds * 1e6));
      then(waits.back());
    };
  }
  size_t Refreshes() {
    size_t n = 0;
    for (const std::string& r : site->requests()) n += r.rfind("GET status", 0) == 0;
    return n;
  }
  // The start time of each refresh, as the waits saw it.
  std::vector<time_t> RefreshTimes() {
    std::vector<time_t> times;
    for (const Wait& w : waits)
      while (times.size() < w.refreshes) times.push_back(w.at);
    return times;
  }
  // The gaps between refreshes as runs, "3x3 123x2": readable when it fails.
  std::string Gaps() {
    std::vector<time_t> t = RefreshTimes();
    std::string runs;
    for (size_t i = 1; i < t.size();) {
      size_t j = i;
      while (j < t.size() && t[j] - t[j - 1] == t[i] - t[i - 1]) j++;
      runs += (runs.empty() ? "" : " ") + std::to_string(t[i] - t[i - 1]) + "x" + std::to_string(j - i);
      i = j;
    }
    return runs;
  }
  // A request of a local client to the mirror's socket, answered while this thread (the
  // core's) serves the module's queue.
  std::string AskMirror(const std::string& request) {
    auto answer = std::async(std::launch::async, [&] { return livestatus_testing::Ask(dir.File("out/live"), request); });
    for (int i = 0; i < 1000 && answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready; i++)
      iobroker_poll(zurize_iobs, 10);
    return answer.get();
  }
  std::string Log() { return mirror_testing::ReadFile(tmp("umbravex.log")); }
};

// While the mirror is young every refresh interval; then about every 120 seconds; a local
// request makes the next 600 seconds busy, after the wait that was under way.
TEST_F(Loop, BusyWhileYoungOrAskedIdleEvery120Seconds) {
  ASSERT_EQ(write_config_files(), 0);
  mirror_started = kStart - 594;
  last_request = 0;
  bool asked = false;
  OnWait([&](const Wait& w) {
    EXPECT_GT(w.seconds, 0);
    // The sixth refresh was idle: half-way through its wait a local client asks.
    if (!asked && w.refreshes == 6 && w.at >= RefreshTimes()[5] + 30) {
      asked = true;
      EXPECT_NE(AskMirror("GET hosts\nColumns: name\n").find("web01"), std::string::npos);
    }
    if (sl_time() > kStart + 1300) sigshutdown = 1;
  });
  EXPECT_EQ(run_refresh_loop(), 0);
  // 597 and 600 seconds old: busy; 603: idle. The request at about 285 is noticed at the
  // poll after it; the wait under way ends at 378, and from there the mirror is busy for
  // 600 seconds from the status copy that counted it.
  EXPECT_EQ(Gaps(), "3x3 123x3 3x201 123x2") << Gaps();
  for (const Wait& w : waits)
    EXPECT_LE(w.seconds, 120) << "at " << w.at - kStart;
  close_livestatus_connection();
}

// While refreshes fail the mirror refreshes every refresh interval even when idle; the 102nd
// failure in a row ends the core's life, the 101st does not.
TEST_F(Loop, TheHundredAndSecondFailureInARowEndsTheLoop) {
  struct Case {
    int failures;
    int result;
    int restart;
  } cases[] = {{101, 0, 1}, {102, -2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    ASSERT_EQ(write_config_files(), 0);
    mirror_started = kStart - 10000;
    last_request = 0;
    waits.clear();
    OnWait([&](const Wait& w) {
      if (waits.size() == 1) {
        for (int i = 0; i < c.failures; i++) site->FailNext(Fault::kStatus400);
      }
      if (waits.size() > 1) {
        EXPECT_EQ(w.seconds, 3) << "a failing mirror is busy";
      }
      if (waits.size() > 400) sigshutdown = 1;
    });
    size_t logged = Count(Log(), "updating program status failed\n");
    EXPECT_EQ(run_refresh_loop(), c.result);
    EXPECT_EQ(sigrestart, c.restart);
    EXPECT_EQ(Count(Log(), "updating program status failed\n") - logged, static_cast<size_t>(c.failures));
    EXPECT_EQ(waits.size(), 102u) << "the first wait and one after each counted failure";
    if (c.restart) {
      EXPECT_NE(Log().find("remote site has restarted, need new config...\n"), std::string::npos)
          << "the first good refresh after a failure starts the core again";
    }
    sigrestart = 0;
    last_program_restart = 0;
    should_write_config = 1;
    close_livestatus_connection();
  }
}

// The program while the remote site goes away for good: the mirror keeps serving its copy,
// gives up after the 102nd failed refresh, waits 30 seconds, waits again while the remote
// gives no configuration, and when it is back mirrors what changed meanwhile.
TEST_F(Loop, TheProgramOutlivesTheRemoteSiteAndMirrorsItWhenItIsBack) {
  std::string remote = dir.File("remote"), out = dir.File("out");
  std::vector<std::string> args = {"umbravex", "-i", remote, "-o", out, "-l", LIVESTATUS_MODULE, "-r", "3"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string served_while_gone, served_after;
  int phase = 0;
  OnWait([&](const Wait& w) {
    if (phase == 0) {  // mirroring; then the remote site goes away
      site->Stop();
      phase = 1;
    } else if (phase == 1 && w.seconds == 3 && served_while_gone.empty()) {
      served_while_gone = AskMirror("GET hosts\nColumns: name state plugin_output\n");
    } else if (phase == 1 && w.seconds == 30) {  // the loop gave up
      EXPECT_EQ(Count(Log(), "updating program status failed\n"), 102u);
      EXPECT_NE(Log().find("remote site went offline, waiting 30seconds"), std::string::npos);
      phase = 2;
    } else if (phase == 2 && w.seconds == 30) {  // no configuration to write yet
      EXPECT_NE(Log().find("remote site not available, waiting 30seconds"), std::string::npos);
      SetHosts({{"web01", {{"state", "0"}, {"plugin_output", "OK - back"}}}, {"db01", {}}, {"new01", {}}});
      ASSERT_TRUE(site->Start());
      phase = 3;
    } else if (phase == 3) {
      served_after = AskMirror("GET hosts\nColumns: name state plugin_output\n");
      sigshutdown = 1;
    }
    if (waits.size() > 400) sigshutdown = 1;
  });
  // The program sets these from its command line.
  for (char** p : {&output_socket_path, &tmp_folder}) free(*p), *p = nullptr;
  optind = 0;
  EXPECT_EQ(umbravex_main(static_cast<int>(args.size()), argv.data()), 0);
  EXPECT_EQ(phase, 3);
  EXPECT_NE(served_while_gone.find("web01;1;CRITICAL - down\n"), std::string::npos) << served_while_gone;
  EXPECT_NE(served_after.find("web01;0;OK - back\n"), std::string::npos) << served_after;
  EXPECT_NE(served_after.find("new01;0;\n"), std::string::npos) << served_after;
  EXPECT_FALSE(site::testing::FileExists(dir.File("out/live"))) << "the stop cleans the folder";
}

// A remote restart whose new configuration cannot be read whole: the mirror does not start on
// the part it wrote, it writes again (waiting while the remote gives no whole configuration).
TEST_F(Loop, ARestartWhoseConfigurationFailsIsWrittenAgain) {
  std::string remote = dir.File("remote"), out = dir.File("out");
  std::vector<std::string> args = {"umbravex", "-i", remote, "-o", out, "-l", LIVESTATUS_MODULE, "-r", "3"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string served;
  int phase = 0;
  OnWait([&](const Wait& w) {
    if (phase == 0) {  // the remote restarts, and its hosts cannot be read for now
      SetStatus(2000);
      site->SetTable("hosts", {"unreadable"}, {});
      phase = 1;
    } else if (phase == 1 && w.seconds == 30) {
      EXPECT_NE(Log().find("remote site has restarted, need new config...\n"), std::string::npos);
      EXPECT_NE(Log().find("remote site not available, waiting 30seconds"), std::string::npos);
      SetHosts({{"web01", {}}, {"db01", {}}, {"new01", {}}});
      phase = 2;
    } else if (phase == 2) {
      served = AskMirror("GET hosts\nColumns: name\n");
      sigshutdown = 1;
    }
    if (waits.size() > 100) sigshutdown = 1;
  });
  for (char** p : {&output_socket_path, &tmp_folder}) free(*p), *p = nullptr;
  optind = 0;
  EXPECT_EQ(umbravex_main(static_cast<int>(args.size()), argv.data()), 0);
  EXPECT_EQ(phase, 2);
  EXPECT_EQ(served, "db01\nnew01\nweb01\n");
}

}  // namespace
