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

extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

using livestatus::Value;
using mirror_testing::I;
using mirror_testing::T;

const std::vector<std::string> kState = {
    "accept_passive_checks", "active_checks_enabled", "check_options", "check_type", "current_attempt",
    "current_notification_number", "event_handler_enabled", "execution_time", "flap_detection_enabled",
    "has_been_checked", "is_executing", "is_flapping", "last_check", "last_notification", "last_state_change",
    "latency", "long_plugin_output", "next_check", "notifications_enabled", "obsess_over_host",
    "percent_state_change", "perf_data", "plugin_output", "process_performance_data", "scheduled_downtime_depth",
    "state", "state_type", "modified_attributes", "last_time_down", "last_time_unreachable", "last_time_up",
    "acknowledged", "acknowledgement_type", "last_hard_state", "last_hard_state_change", "last_state",
    "last_time_ok", "last_time_warning", "last_time_unknown", "last_time_critical", "obsess_over_service",
    "description"};

class Refresh : public mirror_testing::MirrorSite {
 protected:
  void SetUp() override {
    MirrorSite::SetUp();
    if (!zurize_iobs) zurize_iobs = iobroker_create();
    SetStatus(1000);
    SetHosts({{"web01", {{"state", "1"}, {"plugin_output", "CRITICAL - down"}, {"current_attempt", "3"}}},
              {"db01", {}}});
    SetServices({{"web01", {{"state", "2"}, {"plugin_output", "ping lost"}}}, {"db01", {}}});
    // Downtime 7 is triggered by 9, which the remote site lists after it.
    site->SetTable("downtimes",
                   {"id", "host_name", "service_description", "author", "comment", "entry_time", "start_time",
                    "end_time", "triggered_by", "type", "duration", "fixed"},
                   {{I(7), T("db01"), T(""), T("admin"), T("follows"), I(100), I(200), I(4000000000), I(9), I(2),
                     I(3600), I(1)},
                    {I(9), T("web01"), T("PING"), T("admin"), T("first"), I(100), I(200), I(4000000000), I(0), I(1),
                     I(3600), I(1)}});
    SetComments({11, 12});
    ASSERT_EQ(write_config_files(), 0);
    ASSERT_EQ(initialize_core(), 0);
  }
  void TearDown() override {
    deinitialize_core();
    last_program_restart = 0;
    sigrestart = 0;
    MirrorSite::TearDown();
  }
  void SetStatus(long long start) {
    std::vector<std::string> cols = {
        "accept_passive_host_checks", "accept_passive_service_checks", "check_external_commands",
        "check_host_freshness", "check_service_freshness", "enable_event_handlers", "enable_flap_detection",
        "enable_notifications", "execute_host_checks", "execute_service_checks", "last_log_rotation", "zurize_pid",
        "obsess_over_hosts", "obsess_over_services", "process_performance_data", "program_start",
        "program_version", "interval_length", "connections", "connections_rate", "forks", "forks_rate",
        "host_checks", "host_checks_rate", "neb_callbacks", "neb_callbacks_rate", "requests", "requests_rate",
        "service_checks", "service_checks_rate", "log_messages", "log_messages_rate", "cached_log_messages",
        "last_command_check"};
    std::vector<Value> row;
    for (const std::string& c : cols)
      row.push_back(c == "program_start" ? I(start) : c == "program_version" ? T("2.0") : c == "zurize_pid" ? I(4242)
                    : c == "enable_notifications" ? I(0) : I(1));
    site->SetTable("status", cols, {row});
  }
  using Overrides = std::map<std::string, std::string>;
  Value StateValue(const std::string& c, const Overrides& o) {
    auto it = o.find(c);
    if (c == "long_plugin_output" || c == "perf_data" || c == "plugin_output")
      return T(it == o.end() ? "" : it->second.c_str());
    return I(it == o.end() ? 0 : std::stoll(it->second));
  }
  void SetHosts(std::vector<std::pair<std::string, Overrides>> hosts) {
    std::vector<std::string> cols = mirror_testing::kHostColumns;
    cols.push_back("host_name");
    for (const std::string& c : kState) cols.push_back(c);
    std::vector<std::vector<Value>> rows;
    for (auto& [name, o] : hosts) {
      std::vector<Value> row = {T(name.c_str()), T(name.c_str()), T("10.0.0.1"), T("24x7"), T("check-ping"),
                                Value::List({}), Value::List({}), T("24x7")};
      for (int i = 0; i < 8; i++) row.push_back(I(1));
      for (int i = 0; i < 2; i++) row.push_back(Value::List({}));
      for (int i = 0; i < 5; i++) row.push_back(T(""));
      row.push_back(T(name.c_str()));
      for (const std::string& c : kState) row.push_back(c == "description" ? T("") : StateValue(c, o));
      rows.push_back(row);
    }
    site->SetTable("hosts", cols, rows);
  }
  void SetServices(std::vector<std::pair<std::string, Overrides>> services) {
    std::vector<std::string> cols = mirror_testing::kServiceColumns;
    for (const std::string& c : kState)
      if (c != "description") cols.push_back(c);
    std::vector<std::vector<Value>> rows;
    for (auto& [name, o] : services) {
      std::vector<Value> row = {T(name.c_str()), T("PING"), T("Ping"), T("24x7"), T("check-ping"), Value::List({}),
                                T("24x7")};
      for (int i = 0; i < 8; i++) row.push_back(I(1));
      for (int i = 0; i < 2; i++) row.push_back(Value::List({}));
      for (int i = 0; i < 5; i++) row.push_back(T(""));
      for (const std::string& c : kState)
        if (c != "description") row.push_back(StateValue(c, o));
      rows.push_back(row);
    }
    site->SetTable("services", cols, rows);
  }
  void SetComments(std::vector<int> ids) {
    std::vector<std::vector<Value>> rows;
    for (int id : ids)
      rows.push_back({I(id), T("web01"), T(id % 2 ? "PING" : ""), T("admin"), T("a comment"), I(100), I(1), I(0),
                      I(0), I(1), I(0)});
    site->SetTable("comments",
                   {"id", "host_name", "service_description", "author", "comment", "entry_time", "entry_type",
                    "expire_time", "expires", "persistent", "source"},
                   rows);
  }
  std::string LastRequest(const std::string& prefix) {
    auto r = site->requests();
    for (auto it = r.rbegin(); it != r.rend(); ++it)
      if (it->rfind(prefix, 0) == 0) return *it;
    return "";
  }
};

TEST_F(Refresh, TheFirstLoadCopiesStateDowntimesAndComments) {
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

TEST_F(Refresh, ChangedSetsDeletedCommentsAndNewDowntimes) {
  ASSERT_EQ(update_all_runtime_data(), 0);
  last_refresh = 1234;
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
  EXPECT_EQ(LastRequest("GET hosts").rfind("GET hosts\nFilter: is_executing = 1\nFilter: last_check >= 1234\nOr: 2\n"
                                           "Filter: name = db01\nOr: 1\nOr: 2\nColumns: ", 0), 0u)
      << LastRequest("GET hosts");
}

TEST_F(Refresh, ARemoteRestartIsSeenAtTheFirstCopyAfterIt) {
  ASSERT_EQ(update_program_status_data(), 0);
  EXPECT_EQ(sigrestart, 0);
  EXPECT_EQ(last_program_restart, 1000);
  SetStatus(2000);
  ASSERT_EQ(update_program_status_data(), 0);
  EXPECT_EQ(sigrestart, 1);
  EXPECT_EQ(full_refresh_required, 1);
}

TEST_F(Refresh, AStatusThatCannotBeReadFailsTheRefresh) {
  site->SetTable("status", {"program_start"}, {});
  EXPECT_EQ(update_program_status_data(), -2);
  EXPECT_EQ(update_all_runtime_data(), -2);
}

}  // namespace
