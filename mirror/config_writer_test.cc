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
#include "mirror_testing.h"
#include "scripted_site.h"
#include "umbravex.h"

// Runs the generator against a scripted site and checks both the exact text written and what the
// core reads back from it. The tests start from the MirrorSite fixture, call write_config_files,
// then look at the files under tmp or at the globals it set; the failure and restart tests change
// a table or a flag first. The hook here is read by AddressSanitizer at start-up and turns off its
// check for duplicate global definitions in this program.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

using livestatus::Value;
using livestatus::testing::ScriptedSite;
using mirror_testing::T;
using site::testing::ReadFile;

class Generator : public mirror_testing::MirrorSite {};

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
  // ZEB_SITE is not set at this point, so only the HOME form is written.
  EXPECT_EQ(ReadFile(tmp("resource.cfg")), "$USER1$=/home/mirror\n");
  EXPECT_EQ(std::string(cmds_pattern), t + "/*.cmds");
  EXPECT_EQ(std::string(check_result_path), t);
  EXPECT_TRUE(site::testing::FileExists(t + "/archives"));

  // The environment is read again on every call, so the second generation in the same process
  // switches to the site form and replaces the earlier file.
  setenv("ZEB_SITE", "site1", 1);
  setenv("ZEB_ROOT", "/srv/site1", 1);
  ASSERT_EQ(write_config_files(), 0);
  EXPECT_EQ(ReadFile(tmp("resource.cfg")),
            "$USER1$=/srv/site1/lib/zurize/plugins\n$USER2$=/srv/site1/local/lib/zurize/plugins\n"
            "$USER3$=site1\n$USER4$=/srv/site1\n");
}

TEST_F(Generator, ObjectBlocksInTheirOrderAndFormats) {
  ASSERT_EQ(write_config_files(), 0);
  std::string objects = ReadFile(tmp("objects.cfg"));
  // rfind with position 0 matches only at the very start, so this also proves that nothing
  // precedes the first command.
  EXPECT_EQ(objects.rfind("define command {\n    command_name          check-ping\n"
                          "    command_line          /bin/true -w 1\\;2 \\; a remark\n\n}\n", 0), 0u)
      << objects;
  EXPECT_STREQ(dummy_command, "check-ping");
  size_t last = 0;
  // The last three kinds include the brace: a bare "define contact" would match "define
  // contactgroup" first and break the order check.
  for (const char* kind : {"define command", "define timeperiod", "define contactgroup", "define hostgroup",
                           "define servicegroup", "define contact {", "define host {", "define service {"}) {
    size_t at = objects.find(kind);
    ASSERT_NE(at, std::string::npos) << kind;
    EXPECT_GE(at, last) << kind;
    last = at;
  }
  // An empty group writes no members, notes or link lines.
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
  // The line break inside the value turned into a blank, so "max_check_attempts 9" stays part of
  // the variable; the readers' test confirms that the limit is still 3.
  EXPECT_NE(objects.find("    _ROLE db max_check_attempts 9\n"), std::string::npos);
  EXPECT_NE(objects.find("define host {\n    host_name                  db01\n    alias                      db01\n"
                         "    address                    10.0.0.2\n    parents web01\n    check_interval             5\n"),
            std::string::npos) << "empty optional values write no line";
}

TEST_F(Generator, TheCoresReadersTakeWhatWasWritten) {
  ASSERT_EQ(write_config_files(), 0);
  // The separate program checks the files first; the reads below then load them into this process,
  // where single objects can be looked up.
  site::testing::RunResult r = site::testing::RunProgram({SENTREL_BIN, "-v", tmp("sentrel.cfg")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  reset_variables();
  read_main_config_file(tmp("sentrel.cfg").c_str());
  ASSERT_EQ(read_all_object_data(tmp("sentrel.cfg").c_str()), OK);
  host* web = find_host("web01");
  ASSERT_NE(web, nullptr);
  // The backslash before the semicolon survives reading, while the doubled one at the end of notes
  // comes back as one.
  EXPECT_STREQ(web->alias, "Web\\; front") << "the ';' did not cut the value";
  EXPECT_STREQ(web->notes, "ends in \\") << "the trailing backslash joined no line";
  host* db = find_host("db01");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->max_attempts, 3) << "a line break in a value opened no directive";
  EXPECT_NE(find_service("db01", "PING"), nullptr);
  // Objects and the module list are process-wide, so they are released before another test reads
  // its own.
  free_object_data();
  neb_free_module_list();
}

TEST_F(Generator, NoCommandsOrAnUnreadableTableIsAFailedGeneration) {
  site->SetTable("commands", {"name", "line"}, {});
  EXPECT_EQ(write_config_files(), -2);
  // One command gets the generation past its first writer, so the second failure can only come
  // from a later table.
  site->SetTable("commands", {"name", "line"}, {{T("c"), T("/bin/true")}});
  // The remote site answers the hosts query with an error: no configuration without the hosts.
  site->SetTable("hosts", {"name"}, {});
  EXPECT_EQ(write_config_files(), -2);
}

TEST_F(Generator, ASecondCallAfterARestartRebuildsOnlyTheNames) {
  should_write_config = 0;
  EXPECT_EQ(write_config_files(), 0);
  EXPECT_EQ(should_write_config, 1);
  // No file and no request together show that the early return came before any writing or query,
  // yet log_file is already named.
  EXPECT_FALSE(site::testing::FileExists(tmp("sentrel.cfg")));
  EXPECT_TRUE(site->requests().empty());
  EXPECT_EQ(std::string(log_file), tmp("umbravex.log"));
}

}  // namespace
