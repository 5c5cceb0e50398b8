// A scripted remote site with one of every configuration kind, and the mirror's settings
// pointed at it and at an output folder of the test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sentrel/logging.h>
#include <site/temp_dir.h>

#include "config_writer.h"
#include "livestatus_client.h"
#include "scripted_site.h"
#include "umbravex.h"

namespace mirror_testing {

using livestatus::Value;
using livestatus::testing::ScriptedSite;
using site::testing::ReadFile;

// Builds a scripted remote site table by table in a temporary folder and points the mirror's
// global settings at it. MirrorSite fills the configuration tables, starts the site and sets the
// globals before each test, and afterwards closes the connection, stops the site and frees the
// strings. RemoteWithState adds the runtime side: its setters rebuild hosts and services with
// state columns and supply status, downtimes and comments. Rows are positional throughout, so a
// value must stand at the same place as its column name in the list passed with it.
inline Value T(const char* s) { return Value::Text(s); }
inline Value I(int64_t i) { return Value::Int(i); }

// The order matters beyond this list: SetHosts fills rows by count, as 8 leading values, 8
// numbers, 2 lists and 5 texts, 23 in all. A column added or moved here needs the same change
// there and in the rows of SetUp.
const std::vector<std::string> kHostColumns = {
    "name", "alias", "address", "check_period", "check_command", "parents", "contacts", "notification_period",
    "check_interval", "retry_interval", "max_check_attempts", "low_flap_threshold", "high_flap_threshold",
    "check_freshness", "notification_interval", "first_notification_delay", "custom_variable_names",
    "custom_variable_values", "notes", "notes_url", "action_url", "icon_image", "icon_image_alt"};
// SetServices relies on this layout: 7 leading values, 8 numbers, 2 lists and 5 texts, 22 in all.
// Unlike the host list it already holds the key columns host_name and description.
const std::vector<std::string> kServiceColumns = {
    "host_name", "description", "display_name", "check_period", "check_command", "contacts",
    "notification_period", "check_interval", "retry_interval", "max_check_attempts", "low_flap_threshold",
    "high_flap_threshold", "check_freshness", "notification_interval", "first_notification_delay",
    "custom_variable_names", "custom_variable_values", "notes", "notes_url", "action_url", "icon_image",
    "icon_image_alt"};
// Shared by both group kinds, although members differs between them: host groups give a list of
// host names, service groups give pairs of host and service.
const std::vector<std::string> kGroupColumns = {"name", "alias", "members", "notes", "notes_url", "action_url"};

class MirrorSite : public ::testing::Test {
 protected:
  // Declared before site, so it is destroyed after it: the scripted site lives on a path inside
  // this folder.
  site::testing::TempDir dir{"mirror"};
  std::unique_ptr<ScriptedSite> site;

  void SetUp() override {
    site = std::make_unique<ScriptedSite>(dir.File("remote"));
    // After C++ unescaping the first command holds an escaped semicolon, 1\;2, and a bare one that
    // starts a remark, so both forms are there to be carried over.
    site->SetTable("commands", {"name", "line"},
                   {{T("check-ping"), T("/bin/true -w 1\\;2 ; a remark")}, {T("notify"), T("/bin/true")}});
    site->SetTable("timeperiods", {"name", "alias"}, {{T("24x7"), T("always")}});
    site->SetTable("contactgroups", {"name", "alias", "members"}, {{T("admins"), T("Admins"), Value::List({"alice"})}});
    // The second group has no members, which gives the tests an empty list beside a filled one.
    site->SetTable("hostgroups", kGroupColumns,
                   {{T("web"), T("Web"), Value::List({"web01"}), T("web notes"), T(""), T("")},
                    {T("empty"), T("Empty"), Value::List({}), T(""), T(""), T("")}});
    // Both pairs name a PING service, so only the host part tells the two members apart.
    site->SetTable("servicegroups", kGroupColumns,
                   {{T("pings"), T("Pings"), Value::Pairs({{"web01", "PING"}, {"db01", "PING"}}), T(""), T(""), T("")}});
    // Host notifications are on and service notifications off, so a mix-up of the two columns
    // shows. The custom variables are two parallel lists: A belongs to 1 and B to 2.
    site->SetTable("contacts",
                   {"name", "alias", "service_notification_period", "host_notification_period", "email",
                    "host_notifications_enabled", "service_notifications_enabled", "can_submit_commands",
                    "custom_variable_names", "custom_variable_values"},
                   {{T("alice"), T("Alice"), T("24x7"), T("24x7"), T("alice@example.org"), I(1), I(0), I(1),
                     Value::List({"A", "B"}), Value::List({"1", "2"})}});
    // Values the object reader would cut or join if written as they came.
    site->SetTable("hosts", kHostColumns,
                   {{T("web01"), T("Web; front"), T("10.0.0.1"), T("24x7"), T("check-ping"), Value::List({}),
                     Value::List({"alice"}), T("24x7"), I(5), I(1), I(3), I(0), I(0), I(0), I(60), I(0),
                     Value::List({}), Value::List({}), T("ends in \\"), T(""), T(""), T(""), T("")},
                    {T("db01"), T("db01"), T("10.0.0.2"), T(""), T(""), Value::List({"web01"}), Value::List({}),
                     T(""), I(5), I(1), I(3), I(0), I(0), I(0), I(60), I(0), Value::List({"ROLE"}),
                     Value::List({"db\nmax_check_attempts 9"}), T(""), T(""), T(""), T(""), T("")}});
    // The same description on two hosts makes host and description together the key. The first
    // service has a contact and the second has an empty list.
    site->SetTable("services", kServiceColumns,
                   {{T("web01"), T("PING"), T("Ping"), T("24x7"), T("check-ping"), Value::List({"alice"}), T("24x7"),
                     I(5), I(1), I(3), I(0), I(0), I(0), I(60), I(0), Value::List({}), Value::List({}), T(""), T(""),
                     T(""), T(""), T("")},
                    {T("db01"), T("PING"), T("Ping"), T("24x7"), T("check-ping"), Value::List({}), T("24x7"), I(5),
                     I(1), I(3), I(0), I(0), I(0), I(60), I(0), Value::List({}), Value::List({}), T(""), T(""), T(""),
                     T(""), T("")}});
    // A failed start leaves SetUp here, before the settings below are made; the test body is then
    // skipped, but TearDown still runs.
    ASSERT_TRUE(site->Start());

    free(input_source);
    // This must be the path the site was created with. The settings are strdup copies because
    // TearDown hands them to free.
    input_source = strdup(dir.File("remote").c_str());
    livestatus_mode = 1;
    output_folder = strdup(dir.File("out").c_str());
    output_socket_path = strdup(dir.File("out/live").c_str());
    tmp_folder = strdup(dir.File("out/tmp").c_str());
    livestatus_module = strdup(LIVESTATUS_MODULE);
    should_write_config = 1;
    // The environment of whoever runs the test must not leak in: two variables are removed, and
    // the last argument of setenv makes HOME take the fixed value even when it is already set.
    unsetenv("ZEB_SITE");
    unsetenv("ZEB_ROOT");
    setenv("HOME", "/home/mirror", 1);
  }
  // The client closes its end while the site still runs; only then is the site stopped.
  void TearDown() override {
    close_livestatus_connection();
    close_log_file();
    site->Stop();
    // Setting each pointer to null lets the next SetUp free input_source again without harm. SetUp
    // does not set dummy_command; it is listed for tests whose code under test did.
    for (char** p : {&input_source, &output_folder, &output_socket_path, &tmp_folder, &livestatus_module,
                     &dummy_command})
      free(*p), *p = nullptr;
  }
  // Only builds the path, under the same out/tmp folder that tmp_folder names; it creates nothing.
  std::string tmp(const char* name) { return dir.File(std::string("out/tmp/") + name); }
};

// The union of the host and service state columns, so some entries, such as last_time_down or
// last_time_ok, matter to one kind only. The last entry, description, is a key rather than state,
// and both setters treat it apart.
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

// The remote site with runtime state as well: program status, host and service state,
// downtimes and comments.
class RemoteWithState : public MirrorSite {
 protected:
  // Gives web01 a failed host and a failed service and leaves db01 with every state value at zero
  // or empty, so a test can tell copied values from defaults.
  void SetRemoteState() {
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
    // One odd and one even id, which yields a service comment and a host comment.
    SetComments({11, 12});
  }
  // The start value becomes program_start, by which the mirror recognises a restart: a later call
  // with another number, say 2000 after 1000, looks like a restarted site. Use a nonzero start,
  // since the mirror takes 0 as no start seen yet.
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
    // Values are chosen by column name, so the list above can be reordered freely. Columns not
    // named here get 1; enable_notifications gets 0 to stand out among the switches.
    std::vector<Value> row;
    for (const std::string& c : cols)
      row.push_back(c == "program_start" ? I(start) : c == "program_version" ? T("2.0") : c == "zurize_pid" ? I(4242)
                    : c == "enable_notifications" ? I(0) : I(1));
    site->SetTable("status", cols, {row});
  }
  using Overrides = std::map<std::string, std::string>;
  // Without an override a text column is empty and a number is 0. Numbers go through stoll, so
  // "1.5" becomes 1 and a text without digits throws. Only names in kState are looked up, so a
  // misspelled override key changes nothing.
  Value StateValue(const std::string& c, const Overrides& o) {
    auto it = o.find(c);
    if (c == "long_plugin_output" || c == "perf_data" || c == "plugin_output")
      return T(it == o.end() ? "" : it->second.c_str());
    return I(it == o.end() ? 0 : std::stoll(it->second));
  }
  void SetHosts(std::vector<std::pair<std::string, Overrides>> hosts) {
    std::vector<std::string> cols = mirror_testing::kHostColumns;
    // The mirror reads a host's key from name but filters a single host by host_name, so the table
    // needs both columns.
    cols.push_back("host_name");
    for (const std::string& c : kState) cols.push_back(c);
    std::vector<std::vector<Value>> rows;
    for (auto& [name, o] : hosts) {
      std::vector<Value> row = {T(name.c_str()), T(name.c_str()), T("10.0.0.1"), T("24x7"), T("check-ping"),
                                Value::List({}), Value::List({}), T("24x7")};
      // Three runs fill the rest of kHostColumns: numbers from check_interval to
      // first_notification_delay, the two custom variable lists, then texts from notes to
      // icon_image_alt.
      for (int i = 0; i < 8; i++) row.push_back(I(1));
      for (int i = 0; i < 2; i++) row.push_back(Value::List({}));
      for (int i = 0; i < 5; i++) row.push_back(T(""));
      row.push_back(T(name.c_str()));
      // Hosts have no description, but the column is in the list above, so an empty text keeps the
      // later values in place.
      for (const std::string& c : kState) row.push_back(c == "description" ? T("") : StateValue(c, o));
      rows.push_back(row);
    }
    site->SetTable("hosts", cols, rows);
  }
  // Each pair names a host, not a service: every host given gets one service called PING, with the
  // overrides as its state.
  void SetServices(std::vector<std::pair<std::string, Overrides>> services) {
    std::vector<std::string> cols = mirror_testing::kServiceColumns;
    // kServiceColumns already has description. The loop that fills the rows must skip it too, or
    // each value after it would move by one column.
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
  // All comments sit on web01. An odd id goes to its PING service and an even one to the host,
  // through an empty service description: 11 is a service comment, 12 a host comment.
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
};

}  // namespace mirror_testing
