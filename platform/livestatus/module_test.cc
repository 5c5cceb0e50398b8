// livestatus.so in a core of this process: a real main configuration with a broker_module
// line read by the real readers, the module loaded by the core's own loader, the
// event-loop-start record sent, and the engine's main loop running while clients in other
// threads ask: the real Perl client (JSON), and raw requests in the mirror's and the
// shipper's forms.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <string>

#include <site/process.h>
#include <site/temp_dir.h>

#include "module_in_core.h"

extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

using livestatus_testing::Ask;
using livestatus_testing::Fixed;
using ModuleInCore = livestatus_testing::LivestatusInCore;

TEST_F(ModuleInCore, ThePerlClientReadsHostsServicesDowntimesAndComments) {
  std::string script = (dir / "client.pl").string();
  std::ofstream(script) << R"(use strict; use warnings;
use Monitoring::Livestatus;
my $ml = Monitoring::Livestatus->new(socket => $ARGV[0], keepalive => 1, errors_are_fatal => 1, warnings => 0);
sub rows { my ($q) = @_; return join(" | ", map { join(",", map { ref $_ ? "[" . join(",", @$_) . "]" : $_ } @$_) } @{$ml->selectall_arrayref($q)}); }
print "hosts: ", rows("GET hosts\nColumns: name state scheduled_downtime_depth downtimes"), "\n";
print "services: ", rows("GET services\nColumns: host_name description state"), "\n";
print "downtimes: ", rows("GET downtimes\nColumns: id host_name service_description author comment start_time end_time fixed"), "\n";
print "comments: ", rows("GET comments\nColumns: id host_name service_description author comment entry_type"), "\n";
print "filtered: ", rows("GET services\nColumns: description\nFilter: host_name = db01"), "\n";
my $h = $ml->selectall_hashref("GET hosts\nColumns: name alias", "name");
print "hash: ", join(",", map { "$_=" . $h->{$_}{alias} } sort keys %$h), "\n";
my $all = $ml->selectall_arrayref("GET commands\nFilter: name = ok", { Slice => {} });
print "no columns: ", join(",", map { "$_->{name}:$_->{line}" } @$all), "\n";
)";
  site::testing::RunResult perl;
  WhileTheLoopRuns([&] { perl = site::testing::RunProgram({"/usr/bin/perl", script, socket_path()}); });
  ASSERT_EQ(perl.status, 0) << perl.err;
  EXPECT_EQ(perl.out,
            "hosts: db01,1,0,[] | web01,0,1,[1]\n"
            "services: db01,MySQL,0 | web01,HTTP,0\n"
            "downtimes: 1,web01,,admin,patching,1800000100,1800003700,1 | "
            "2,db01,MySQL,oncall,backup,1800000200,1800000800,1\n"
            "comments: 1,web01,,admin,Reboot planned,1 | 2,db01,MySQL,oncall,looking; at it,4\n"
            "filtered: MySQL\n"
            "hash: db01=db01,web01=web01\n"
            "no columns: ok:/bin/true\n");
}

TEST_F(ModuleInCore, TheMirrorsAndTheShippersRequests) {
  sl_log(NSLOG_HOST_NOTIFICATION, "HOST NOTIFICATION: admin;web01;DOWN;notify;boom\n");
  sl_log(NSLOG_INFO_MESSAGE, "just a line\n");
  const std::string mirror_tail = "ResponseHeader: fixed16\nKeepAlive: on\nSeparators: 1 2 5 6\n\n";
  // The module may stay mapped between tests of one process, and its counters with it.
  uint64_t requests_before = static_cast<uint64_t*>(dlsym(RTLD_DEFAULT, "g_counters"))[1];
  std::string status, host, changed, ids, shipper_comments, shipper_hosts, shipper_services, shipper_log, bad, none;
  WhileTheLoopRuns([&] {
    status = Ask(socket_path(), "GET status\nColumns: program_version requests interval_length \n" + mirror_tail);
    host = Ask(socket_path(), "GET hosts\nFilter: host_name = db01\nColumns: name state parents \n" + mirror_tail);
    changed = Ask(socket_path(),
                  "GET services\nFilter: is_executing = 1\nFilter: last_check >= 5\nOr: 2\n"
                  "Filter: host_name = web01\nFilter: description = HTTP\nAnd: 2\nOr: 1\nOr: 2\n"
                  "Columns: host_name description \n" + mirror_tail);
    ids = Ask(socket_path(), "GET downtimes\nColumns: id \n" + mirror_tail);
    shipper_comments = Ask(socket_path(),
                           "GET comments\nColumns: host_name service_display_name comment entry_time author entry_type\n"
                           "Filter: entry_time > 1800000055\nOutputFormat: csv\n\n");
    shipper_hosts = Ask(socket_path(),
                        "GET hosts\nColumns: downtimes name\nFilter: scheduled_downtime_depth > 0\nOutputFormat: csv\n\n");
    shipper_services = Ask(socket_path(), "GET services\nColumns: downtimes host_name display_name\nOutputFormat: csv\n\n");
    shipper_log = Ask(socket_path(),
                      "GET log\nColumns: type time contact_name message\nFilter: type ~ .*NOTIFICATION\n"
                      "Filter: time < 1000\nNegate:\nOutputFormat: csv\n\n");
    bad = Ask(socket_path(), "GET hosts\nColumns: nosuch\nResponseHeader: fixed16\n\n");
    none = Ask(socket_path(), "GET nosuch\nResponseHeader: fixed16\n\n");
  });
  EXPECT_EQ(status, Fixed("1.0.3-source\x02" + std::to_string(requests_before + 1) + "\x02" "60\x01"));
  EXPECT_EQ(host, Fixed("db01\x02" "1\x02\x01"));
  EXPECT_EQ(changed, Fixed("web01\x02HTTP\x01"));
  EXPECT_EQ(ids, Fixed("1\x01" "2\x01"));
  EXPECT_EQ(shipper_comments, "db01;MySQL;looking; at it;1800000060;oncall;4\n");
  EXPECT_EQ(shipper_hosts, "1;web01\n");
  EXPECT_EQ(shipper_services, "2;db01;MySQL\n;web01;HTTP\n");
  std::string when = shipper_log.substr(18, shipper_log.find(';', 18) - 18);
  EXPECT_EQ(shipper_log, "HOST NOTIFICATION;" + when + ";admin;HOST NOTIFICATION: admin;web01;DOWN;notify;boom\n");
  EXPECT_EQ(bad, "400          37\nTable 'hosts' has no column 'nosuch'\n");
  EXPECT_EQ(none, "404          44\nInvalid GET request, no such table 'nosuch'\n");
}

TEST_F(ModuleInCore, CountersAreExportedAndServingEndsWithTheLoop) {
  auto* counters = static_cast<uint64_t*>(dlsym(RTLD_DEFAULT, "g_counters"));
  ASSERT_NE(counters, nullptr);
  for (const char* name : {"g_last_counter", "g_counter_rate", "num_cached_log_messages", "last_command_check"})
    EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
  uint64_t before = counters[1];
  WhileTheLoopRuns([&] {
    Ask(socket_path(), "GET status\nColumns: requests\n\n");
    Ask(socket_path(), "GET status\nColumns: requests\n\n");
  });
  EXPECT_EQ(counters[1], before + 2);
  EXPECT_GE(counters[2], 2u);
  broker_program_state(NEBTYPE_PROCESS_EVENTLOOPEND, 0, 0, nullptr);
  EXPECT_FALSE(site::testing::FileExists(socket_path()));
  EXPECT_EQ(Ask(socket_path(), "GET status\n\n"), "(no connection)");
}

TEST_F(ModuleInCore, BadArgumentsRefuseTheModule) {
  char path[] = LIVESTATUS_MODULE;
  char args[] = "num_client_threads=many /tmp/x";
  neb_add_module(path, args, TRUE);
  // The new record is at the head; loading it fails with the module's own reason logged.
  EXPECT_NE(neb_load_module(neb_module_list), OK);
  EXPECT_NE(slurp_log().find("livestatus: num_client_threads must be a number from 1 to 1000, not 'many'"),
            std::string::npos)
      << slurp_log();
}

}  // namespace
