// The configuration generator against a scripted remote site; what it writes is read back by
// the core's own readers, in this process and by "sentrel -v".
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/nebmods.h>
#include <sentrel/objects.h>
#include <sentrel/xodtemplate.h>
#include <site/process.h>
#include <site/temp_dir.h>

#include "config_writer.h"
#include "livestatus_client.h"
#include "scripted_site.h"
#include "umbravex.h"

extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

using livestatus::Value;
using livestatus::testing::ScriptedSite;
using site::testing::ReadFile;

Value T(const char* s) { return Value::Text(s); }
Value I(int64_t i) { return Value::Int(i); }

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

class Generator : public ::testing::Test {
 protected:
  site::testing::TempDir dir{"mirror-config"};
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

TEST_F(Generator, TheMainConfigurationAndResourceFile) {
  ASSERT_EQ(write_config_files(), 0);
  std::string t = dir.File("out/tmp");
  EXPECT_EQ(ReadFile(tmp("sentrel.cfg")),
            "lock_file=" + t + "/umbravex.pid\ntemp_file=" + t + "/tmp.file\ntemp_path=" + t +
                "\nlog_archive_path=" + t + "/archives\ncheck_result_path=" + t + "\nstate_retention_file=" + t +
                "/retention.dat\ndebug_file=" + t + "/debug.log\ncommand_file=" + t + "/sentrel.cmd\nlog_file=" + t +
                "/umbravex.log\nuse_syslog=0\nobject_cache_file=" + t + "/objects.cache\nprecached_object_file=" + t +
                "/objects.precache\nresource_file=" + t + "/resource.cfg\nstatus_file=/dev/null\ncfg_file=" + t +
                "/objects.cfg\nillegal_macro_output_chars=`~$&|'\"<>\nevent_broker_options=-1\nbroker_module=" +
                LIVESTATUS_MODULE + " num_client_threads=20 debug=0 " + dir.File("out/live") + "\n");
  EXPECT_EQ(ReadFile(tmp("resource.cfg")), "$USER1$=/home/mirror\n");
  EXPECT_EQ(std::string(cmds_pattern), t + "/*.cmds");
  EXPECT_EQ(std::string(check_result_path), t);
  EXPECT_TRUE(site::testing::FileExists(t + "/archives"));

  setenv("ZEB_SITE", "site1", 1);
  setenv("ZEB_ROOT", "/omd/site1", 1);
  ASSERT_EQ(write_config_files(), 0);
  EXPECT_EQ(ReadFile(tmp("resource.cfg")),
            "$USER1$=/omd/site1/lib/zurize/plugins\n$USER2$=/omd/site1/local/lib/zurize/plugins\n"
            "$USER3$=site1\n$USER4$=/omd/site1\n");
}

TEST_F(Generator, ObjectBlocksInTheirOrderAndFormats) {
  ASSERT_EQ(write_config_files(), 0);
  std::string objects = ReadFile(tmp("objects.cfg"));
  EXPECT_EQ(objects.rfind("define command {\n    command_name          check-ping\n"
                          "    command_line          /bin/true -w 1\\;2 \\; a remark\n\n}\n", 0), 0u)
      << objects;
  EXPECT_STREQ(dummy_command, "check-ping");
  size_t last = 0;
  for (const char* kind : {"define command", "define timeperiod", "define contactgroup", "define hostgroup",
                           "define servicegroup", "define contact {", "define host {", "define service {"}) {
    size_t at = objects.find(kind);
    ASSERT_NE(at, std::string::npos) << kind;
    EXPECT_GE(at, last) << kind;
    last = at;
  }
  EXPECT_NE(objects.find("define hostgroup {\n    hostgroup_name        empty\n    alias                 Empty\n}\n"),
            std::string::npos);
  EXPECT_NE(objects.find("    hostgroup_name        web\n    alias                 Web\n    members web01\n"
                         "    notes                 web notes\n}\n"), std::string::npos);
  EXPECT_NE(objects.find("    members web01,PING,db01,PING\n"), std::string::npos);
  EXPECT_NE(objects.find("    service_notification_commands check-ping\n    host_notification_commands    check-ping\n"
                         "    email                         alice@example.org\n    host_notifications_enabled    1\n"
                         "    service_notifications_enabled 0\n    can_submit_commands           1\n    _A 1\n    _B 2\n}\n"),
            std::string::npos)
      << objects;
  EXPECT_NE(objects.find("    alias                      Web\\; front\n"), std::string::npos);
  EXPECT_NE(objects.find("    notes                 ends in \\\\\n"), std::string::npos);
  EXPECT_NE(objects.find("    _ROLE db max_check_attempts 9\n"), std::string::npos);
  EXPECT_NE(objects.find("define host {\n    host_name                  db01\n    alias                      db01\n"
                         "    address                    10.0.0.2\n    parents web01\n    check_interval             5\n"),
            std::string::npos) << "empty optional values write no line";
}

TEST_F(Generator, TheCoresReadersTakeWhatWasWritten) {
  ASSERT_EQ(write_config_files(), 0);
  site::testing::RunResult r = site::testing::RunProgram({SENTREL_BIN, "-v", tmp("sentrel.cfg")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  reset_variables();
  read_main_config_file(tmp("sentrel.cfg").c_str());
  ASSERT_EQ(read_all_object_data(tmp("sentrel.cfg").c_str()), OK);
  host* web = find_host("web01");
  ASSERT_NE(web, nullptr);
  EXPECT_STREQ(web->alias, "Web\\; front") << "the ';' did not cut the value";
  EXPECT_STREQ(web->notes, "ends in \\") << "the trailing backslash joined no line";
  host* db = find_host("db01");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->max_attempts, 3) << "a line break in a value opened no directive";
  EXPECT_NE(find_service("db01", "PING"), nullptr);
  free_object_data();
  neb_free_module_list();
}

TEST_F(Generator, NoCommandsOrAnUnreadableTableIsAFailedGeneration) {
  site->SetTable("commands", {"name", "line"}, {});
  EXPECT_EQ(write_config_files(), -2);
  site->SetTable("commands", {"name", "line"}, {{T("c"), T("/bin/true")}});
  // The remote site answers the hosts query with an error: no configuration without the hosts.
  site->SetTable("hosts", {"name"}, {});
  EXPECT_EQ(write_config_files(), -2);
}

TEST_F(Generator, ASecondCallAfterARestartRebuildsOnlyTheNames) {
  should_write_config = 0;
  EXPECT_EQ(write_config_files(), 0);
  EXPECT_EQ(should_write_config, 1);
  EXPECT_FALSE(site::testing::FileExists(tmp("sentrel.cfg")));
  EXPECT_TRUE(site->requests().empty());
  EXPECT_EQ(std::string(log_file), tmp("umbravex.log"));
}

}  // namespace
