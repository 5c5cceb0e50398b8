// The runtime-state copy into a core of this process, from a scripted remote site: the state
// of hosts and services, downtimes and comments by id, the changed-set query, a remote restart.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <libsentrel/iobroker.h>
#include <sentrel/commands.h>
#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/objects.h>
#include <sentrel/process.h>

#include "core_lifecycle.h"
#include "mirror_testing.h"
#include "refresh.h"

// The AddressSanitizer runtime finds this function by its name and takes its default options from
// it, so it must keep C linkage and stay visible. The option turns off the report of a global
// defined in more than one loaded module.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

using livestatus::Value;
using mirror_testing::I;
using mirror_testing::T;

// Gives each test a core started from configuration that was just written from the scripted site.
// The remote state must be set before write_config_files, and the core can start only on the files
// that call leaves.
class Refresh : public mirror_testing::RemoteWithState {
 protected:
  void SetUp() override {
    RemoteWithState::SetUp();
    // Created once and kept, as TearDown leaves it in place for the next test.
    if (!zurize_iobs) zurize_iobs = iobroker_create();
    SetRemoteState();
    ASSERT_EQ(write_config_files(), 0);
    ASSERT_EQ(initialize_core(), 0);
  }
  void TearDown() override {
    deinitialize_core();
    // Both outlive a test: a start time or restart request left behind would change what the next
    // test's first status copy reports.
    last_program_restart = 0;
    sigrestart = 0;
    RemoteWithState::TearDown();
  }
  // Searches from the newest request back, so a repeated query yields its latest form. Without a
  // match the empty text makes the prefix checks below fail.
  std::string LastRequest(const std::string& prefix) {
    auto r = site->requests();
    for (auto it = r.rbegin(); it != r.rend(); ++it)
      if (it->rfind(prefix, 0) == 0) return *it;
    return "";
  }
};

TEST_F(Refresh, TheFirstLoadCopiesStateDowntimesAndComments) {
  // Starting from id 0 brings in the downtimes and comments the remote site already has; the later
  // full refresh adds the host, service and program state.
  ASSERT_EQ(update_downtime_data_by_id(0), 0);
  EXPECT_EQ(find_host("db01")->scheduled_downtime_depth, 1) << "the remote depth and one for a downtime that began";
  ASSERT_EQ(update_comment_data_by_id(0), 0);
  full_refresh_required = 1;
  ASSERT_EQ(update_all_runtime_data(), 0);
  EXPECT_EQ(full_refresh_required, 0);

  host* web = find_host("web01");
  EXPECT_EQ(web->current_state, 1);
  EXPECT_EQ(web->current_attempt, 3);
  EXPECT_STREQ(web->plugin_output, "CRITICAL - down");
  service* ping = find_service("web01", "PING");
  EXPECT_EQ(ping->current_state, 2);
  EXPECT_STREQ(ping->plugin_output, "ping lost");
  EXPECT_EQ(program_start, 1000);
  EXPECT_EQ(zurize_pid, 4242);
  EXPECT_EQ(enable_notifications, 0);

  // The triggered downtime was added although the remote site listed it before its trigger.
  scheduled_downtime* follows = find_downtime(ANY_DOWNTIME, 7);
  ASSERT_NE(follows, nullptr);
  EXPECT_EQ(follows->triggered_by, 9u);
  ASSERT_NE(find_downtime(ANY_DOWNTIME, 9), nullptr);
  EXPECT_NE(find_comment(11, SERVICE_COMMENT), nullptr);
  EXPECT_NE(find_comment(12, HOST_COMMENT), nullptr);
}

// A chain of triggers listed from its end: each downtime is added after the one it waits for.
TEST_F(Refresh, ADowntimeChainListedBackwardsIsAddedWhole) {
  // The values follow the order of the column names given to SetTable below. In the rows 21 waits
  // for 22, 22 for 23, and 23 has trigger 0, so it waits for none and must be added first.
  auto downtime = [](int id, const char* host, int trigger) {
    return std::vector<Value>{I(id), T(host), T(""), T("admin"), T("chain"), I(100), I(200), I(4000000000),
                              I(trigger), I(2), I(3600), I(1)};
  };
  site->SetTable("downtimes",
                 {"id", "host_name", "service_description", "author", "comment", "entry_time", "start_time",
                  "end_time", "triggered_by", "type", "duration", "fixed"},
                 {downtime(21, "web01", 22), downtime(22, "db01", 23), downtime(23, "web01", 0)});
  ASSERT_EQ(update_downtime_data_by_id(0), 0);
  for (auto [id, trigger] : {std::pair{21ul, 22ul}, {22ul, 23ul}, {23ul, 0ul}}) {
    scheduled_downtime* d = find_downtime(ANY_DOWNTIME, id);
    ASSERT_NE(d, nullptr) << id;
    EXPECT_EQ(d->triggered_by, trigger) << id;
  }
}

TEST_F(Refresh, ChangedSetsDeletedCommentsAndNewDowntimes) {
  ASSERT_EQ(update_all_runtime_data(), 0);
  // A fixed time makes the last_check filter predictable in both queries below.
  last_refresh = 1234;
  // Dropping 11 and adding 13 in one step lets a single refresh show both a deletion and an
  // addition, while 12 stays.
  SetComments({12, 13});
  ASSERT_EQ(update_all_runtime_data(), 0);
  EXPECT_EQ(find_comment(11, SERVICE_COMMENT), nullptr) << "deleted on the remote site";
  EXPECT_NE(find_comment(13, SERVICE_COMMENT), nullptr) << "new with the remote id";
  EXPECT_NE(find_downtime(ANY_DOWNTIME, 7), nullptr);
  EXPECT_EQ(LastRequest("GET hosts\nFilter: is_executing")
                .rfind("GET hosts\nFilter: is_executing = 1\nFilter: last_check >= 1234\nOr: 2\nColumns: name ", 0),
            0u);

  // One executing host joins the changed set by name; 101 switch to the whole table.
  find_host("db01")->is_executing = 1;
  ASSERT_EQ(update_host_status_data(nullptr), 0);
  // Each "Or: n" joins the last n filters: the first "Or: 2" makes one condition of executing and
  // recently checked, "Or: 1" closes the list of one name, and the last "Or: 2" accepts a host
  // that meets either.
  EXPECT_EQ(LastRequest("GET hosts").rfind("GET hosts\nFilter: is_executing = 1\nFilter: last_check >= 1234\nOr: 2\n"
                                           "Filter: name = db01\nOr: 1\nOr: 2\nColumns: ", 0), 0u)
      << LastRequest("GET hosts");
}

TEST_F(Refresh, ARemoteRestartIsSeenAtTheFirstCopyAfterIt) {
  // With last_program_restart at 0 the first copy only records the remote start time, 1000. The
  // later 2000 differs from it, so that copy still succeeds but asks for a restart and a full
  // refresh.
  ASSERT_EQ(update_program_status_data(), 0);
  EXPECT_EQ(sigrestart, 0);
  EXPECT_EQ(last_program_restart, 1000);
  SetStatus(2000);
  ASSERT_EQ(update_program_status_data(), 0);
  EXPECT_EQ(sigrestart, 1);
  EXPECT_EQ(full_refresh_required, 1);
}

TEST_F(Refresh, AStatusThatCannotBeReadFailsTheRefresh) {
  // The table has a column but no row, so there is no status to copy; the full update must pass on
  // the same -2.
  site->SetTable("status", {"program_start"}, {});
  EXPECT_EQ(update_program_status_data(), -2);
  EXPECT_EQ(update_all_runtime_data(), -2);
}

}  // namespace
