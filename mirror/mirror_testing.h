// A scripted remote site with one of every configuration kind, and the mirror's settings
// pointed at it and at an output folder of the test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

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

inline Value T(const char* s) { return Value::Text(s); }
inline Value I(int64_t i) { return Value::Int(i); }

const std::vector<std::string> kHostColumns = {
    "name", "alias", "address", "check_period", "check_command", "parents", "contacts", "notification_period",
    "check_interval", "retry_interval", "max_check_attempts", "low_flap_threshold", "high_flap_threshold",
    "check_freshness", "notification_interval", "first_notification_delay", "custom_variable_names",
    "custom_variable_values", "notes", "notes_url", "action_url", "icon_image", "icon_image_alt"};
const std::vector<std::string> kServiceColumns = {
    "host_name", "description", "display_name", "check_period", "check_command", "contacts",
    "notification_period", "check_interval", "retry_interval", "max_check_attempts", "low_flap_threshold",
    "high_flap_threshold", "check_freshness", "notification_interval", "first_notification_delay",
    "custom_variable_names", "custom_variable_values", "notes", "notes_url", "action_url", "icon_image",
    "icon_image_alt"};
const std::vector<std::string> kGroupColumns = {"name", "alias", "members", "notes", "notes_url", "action_url"};

class MirrorSite : public ::testing::Test {
 protected:
  site::testing::TempDir dir{"mirror"};
  std::unique_ptr<ScriptedSite> site;

  void SetUp() override {
    site = std::make_unique<ScriptedSite>(dir.File("remote"));
    site->SetTable("commands", {"name", "line"},
                   {{T("check-ping"), T("/bin/true -w 1\\;2 ; a remark")}, {T("notify"), T("/bin/true")}});
    site->SetTable("timeperiods", {"name", "alias"}, {{T("24x7"), T("always")}});
    site->SetTable("contactgroups", {"name", "alias", "members"}, {{T("admins"), T("Admins"), Value::List({"alice"})}});
    site->SetTable("hostgroups", kGroupColumns,
                   {{T("web"), T("Web"), Value::List({"web01"}), T("web notes"), T(""), T("")},
                    {T("empty"), T("Empty"), Value::List({}), T(""), T(""), T("")}});
    site->SetTable("servicegroups", kGroupColumns,
                   {{T("pings"), T("Pings"), Value::Pairs({{"web01", "PING"}, {"db01", "PING"}}), T(""), T(""), T("")}});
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
    site->SetTable("services", kServiceColumns,
                   {{T("web01"), T("PING"), T("Ping"), T("24x7"), T("check-ping"), Value::List({"alice"}), T("24x7"),
                     I(5), I(1), I(3), I(0), I(0), I(0), I(60), I(0), Value::List({}), Value::List({}), T(""), T(""),
                     T(""), T(""), T("")},
                    {T("db01"), T("PING"), T("Ping"), T("24x7"), T("check-ping"), Value::List({}), T("24x7"), I(5),
                     I(1), I(3), I(0), I(0), I(0), I(60), I(0), Value::List({}), Value::List({}), T(""), T(""), T(""),
                     T(""), T("")}});
    ASSERT_TRUE(site->Start());

    free(input_source);
    input_source = strdup(dir.File("remote").c_str());
    livestatus_mode = 1;
    output_folder = strdup(dir.File("out").c_str());
    output_socket_path = strdup(dir.File("out/live").c_str());
    tmp_folder = strdup(dir.File("out/tmp").c_str());
    livestatus_module = strdup(LIVESTATUS_MODULE);
    should_write_config = 1;
    unsetenv("ZEB_SITE");
    unsetenv("ZEB_ROOT");
    setenv("HOME", "/home/mirror", 1);
  }
  void TearDown() override {
    close_livestatus_connection();
    close_log_file();
    site->Stop();
    for (char** p : {&input_source, &output_folder, &output_socket_path, &tmp_folder, &livestatus_module,
                     &dummy_command})
      free(*p), *p = nullptr;
  }
  std::string tmp(const char* name) { return dir.File(std::string("out/tmp/") + name); }
};

}  // namespace mirror_testing
