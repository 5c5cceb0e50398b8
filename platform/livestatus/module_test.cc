// livestatus.so in a core of this process: a real main configuration with a broker_module
// line read by the real readers, the module loaded by the core's own loader, the
// event-loop-start record sent, and the engine's main loop running while clients in other
// threads ask: the real Perl client (JSON), and raw requests in the mirror's and the
// shipper's forms.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <fstream>
#include <string>

#include <site/process.h>
#include <site/temp_dir.h>
#include <site/wait.h>

#include "module_in_core.h"

// The AddressSanitizer runtime looks this hook up at start-up, so it must stay visible although
// nothing here calls it. The option stops reports of one global being defined in several loaded
// images, which a module loaded into this process could set off.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

using livestatus_testing::Ask;
using livestatus_testing::Fixed;
using ModuleInCore = livestatus_testing::LivestatusInCore;

TEST_F(ModuleInCore, ThePerlClientReadsHostsServicesDowntimesAndComments) {
  std::string script = (dir / "client.pl").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before perl opens it. In the raw string \n stays two characters, for Perl to read as a
  // newline.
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
  // errors_are_fatal makes the client die on an error answer, so a refused query shows up here as
  // a non-zero status with Perl's message.
  ASSERT_EQ(perl.status, 0) << perl.err;
  // Lists are in brackets. db01 has an empty one although downtime 2 is on its MySQL service: a
  // host's downtimes column holds just the host's own. The two commas after web01 enclose the
  // empty service description of a host downtime.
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
  // Separators are byte values in the order row, field, list, pair, so in the expected texts \x01
  // ends a row and \x02 stands between fields.
  const std::string mirror_tail = "ResponseHeader: fixed16\nKeepAlive: on\nSeparators: 1 2 5 6\n\n";
  // The module may stay mapped between tests of one process, and its counters with it.
  uint64_t requests_before = static_cast<uint64_t*>(dlsym(RTLD_DEFAULT, "g_counters"))[1];
  std::string status, host, changed, ids, shipper_comments, shipper_hosts, shipper_services, shipper_log, bad, none;
  WhileTheLoopRuns([&] {
    status = Ask(socket_path(), "GET status\nColumns: program_version requests interval_length \n" + mirror_tail);
    host = Ask(socket_path(), "GET hosts\nFilter: host_name = db01\nColumns: name state parents \n" + mirror_tail);
    // The filter stack holds two nodes, one after Or: 2, three after the name and description
    // lines, two after And: 2, still two after Or: 1, which merely wraps the And node, and one at
    // the end. A service matches if it is executing, was checked at 5 or later, or is HTTP on
    // web01.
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
    // Negate: turns only the node on top of the stack, so this asks for notification lines whose
    // time is not below 1000; the two nodes left are and-ed.
    shipper_log = Ask(socket_path(),
                      "GET log\nColumns: type time contact_name message\nFilter: type ~ .*NOTIFICATION\n"
                      "Filter: time < 1000\nNegate:\nOutputFormat: csv\n\n");
    bad = Ask(socket_path(), "GET hosts\nColumns: nosuch\nResponseHeader: fixed16\n\n");
    none = Ask(socket_path(), "GET nosuch\nResponseHeader: fixed16\n\n");
  });
  // The requests column already counts the request that reads it, hence the + 1. The literal is
  // split before 60 because a hex escape takes every hex digit that follows, and \x0260 would be
  // one escape.
  EXPECT_EQ(status, Fixed("1.0.3-source\x02" + std::to_string(requests_before + 1) + "\x02" "60\x01"));
  EXPECT_EQ(host, Fixed("db01\x02" "1\x02\x01"));
  EXPECT_EQ(changed, Fixed("web01\x02HTTP\x01"));
  EXPECT_EQ(ids, Fixed("1\x01" "2\x01"));
  // The comment's own semicolon is neither quoted nor escaped in csv, so this row of six columns
  // splits into seven pieces at ';'.
  EXPECT_EQ(shipper_comments, "db01;MySQL;looking; at it;1800000060;oncall;4\n");
  EXPECT_EQ(shipper_hosts, "1;web01\n");
  EXPECT_EQ(shipper_services, "2;db01;MySQL\n;web01;HTTP\n");
  // The log time is not known beforehand, so it is cut from the answer: "HOST NOTIFICATION;" is 18
  // characters long, and the time runs from there to the next ';'.
  std::string when = shipper_log.substr(18, shipper_log.find(';', 18) - 18);
  EXPECT_EQ(shipper_log, "HOST NOTIFICATION;" + when + ";admin;HOST NOTIFICATION: admin;web01;DOWN;notify;boom\n");
  // A fixed16 header is 16 bytes: three for the status, a blank, eleven for the right-aligned body
  // length, and a newline. 37 and 44 are the lengths of the two messages with their newlines
  // counted.
  EXPECT_EQ(bad, "400          37\nTable 'hosts' has no column 'nosuch'\n");
  EXPECT_EQ(none, "404          44\nInvalid GET request, no such table 'nosuch'\n");
}

TEST_F(ModuleInCore, CountersAreExportedAndServingEndsWithTheLoop) {
  // The lookup goes by name in the global scope, so it finds nothing if the module is built or
  // loaded with these symbols hidden.
  auto* counters = static_cast<uint64_t*>(dlsym(RTLD_DEFAULT, "g_counters"));
  ASSERT_NE(counters, nullptr);
  for (const char* name : {"g_last_counter", "g_counter_rate", "num_cached_log_messages", "last_command_check"})
    EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
  uint64_t before = counters[1];
  WhileTheLoopRuns([&] {
    Ask(socket_path(), "GET status\nColumns: requests\n\n");
    Ask(socket_path(), "GET status\nColumns: requests\n\n");
  });
  // Slot 1 counts requests and must rise by exactly the two sent; slot 2 gets only a lower bound,
  // as its value beforehand is not taken.
  EXPECT_EQ(counters[1], before + 2);
  EXPECT_GE(counters[2], 2u);
  // The stop record is sent by hand here. Handling it must remove the socket file before the call
  // returns, as the next line looks for the file without waiting.
  broker_program_state(NEBTYPE_PROCESS_EVENTLOOPEND, 0, 0, nullptr);
  EXPECT_FALSE(site::testing::FileExists(socket_path()));
  EXPECT_EQ(Ask(socket_path(), "GET status\n\n"), "(no connection)");
}

TEST_F(ModuleInCore, BadArgumentsRefuseTheModule) {
  char path[] = LIVESTATUS_MODULE;
  // Parsing stops at the first bad word, so the socket path after it is never reached.
  char args[] = "num_client_threads=many /tmp/x";
  neb_add_module(path, args, TRUE);
  // The new record is at the head; loading it fails with the module's own reason logged.
  EXPECT_NE(neb_load_module(neb_module_list), OK);
  // The text after "livestatus: " is the *error that ParseModuleArgs sets, so rewording it there
  // breaks this check.
  EXPECT_NE(slurp_log().find("livestatus: num_client_threads must be a number from 1 to 1000, not 'many'"),
            std::string::npos)
      << slurp_log();
}

}  // namespace

namespace {

// Every column the mirror asks of a remote site (its configuration and state copies) and the
// shipper asks of the local one is known to the module.
TEST_F(ModuleInCore, EveryColumnTheMirrorAndTheShipperAskFor) {
  const std::string state =
      "accept_passive_checks active_checks_enabled check_options check_type current_attempt "
      "current_notification_number event_handler_enabled execution_time flap_detection_enabled has_been_checked "
      "is_executing is_flapping last_check last_notification last_state_change latency long_plugin_output next_check "
      "notifications_enabled percent_state_change perf_data plugin_output process_performance_data "
      "scheduled_downtime_depth state state_type modified_attributes acknowledged acknowledgement_type "
      "last_hard_state last_hard_state_change last_state";
  const std::string config =
      "check_period check_command contacts notification_period check_interval retry_interval max_check_attempts "
      "low_flap_threshold high_flap_threshold check_freshness notification_interval first_notification_delay "
      "custom_variable_names custom_variable_values notes notes_url action_url icon_image icon_image_alt";
  // One request is made from each pair. A name the table lacks turns the whole answer into a 400,
  // so one unknown column is enough to fail its table.
  const std::vector<std::pair<std::string, std::string>> asked = {
      {"status",
       "accept_passive_host_checks accept_passive_service_checks check_external_commands check_host_freshness "
       "check_service_freshness enable_event_handlers enable_flap_detection enable_notifications execute_host_checks "
       "execute_service_checks last_log_rotation zurize_pid obsess_over_hosts obsess_over_services "
       "process_performance_data program_start program_version interval_length connections connections_rate forks "
       "forks_rate host_checks host_checks_rate neb_callbacks neb_callbacks_rate requests requests_rate "
       "service_checks service_checks_rate log_messages log_messages_rate cached_log_messages last_command_check"},
      {"hosts", "name host_name alias address parents downtimes obsess_over_host last_time_down "
                "last_time_unreachable last_time_up " + state + " " + config},
      {"services", "host_name description display_name downtimes obsess_over_service last_time_ok "
                   "last_time_warning last_time_unknown last_time_critical " + state + " " + config},
      {"commands", "name line"},
      {"timeperiods", "name alias"},
      {"contactgroups", "name alias members"},
      {"hostgroups", "name alias members notes notes_url action_url"},
      {"servicegroups", "name alias members notes notes_url action_url"},
      {"contacts", "name alias service_notification_period host_notification_period email "
                   "host_notifications_enabled service_notifications_enabled can_submit_commands "
                   "custom_variable_names custom_variable_values"},
      {"downtimes", "id host_name service_description service_display_name author comment entry_time start_time "
                    "end_time triggered_by type duration fixed"},
      {"comments", "id host_name service_description service_display_name author comment entry_time entry_type "
                   "expire_time expires persistent source"},
      {"log", "type time contact_name message"},
  };
  // Filled in the order of asked, so the same index pairs an answer with its table in the check
  // below.
  std::vector<std::string> answers;
  WhileTheLoopRuns([&] {
    for (const auto& [table, columns] : asked)
      answers.push_back(Ask(socket_path(), "GET " + table + "\nColumns: " + columns + "\nResponseHeader: fixed16\n\n"));
  });
  for (size_t i = 0; i < asked.size(); i++)
    EXPECT_EQ(answers[i].substr(0, 4), "200 ") << asked[i].first << ": " << answers[i];
}

}  // namespace

namespace {

// A request that waits for the core's thread when serving stops is refused or dropped, never
// left waiting, and serving starts again with the next event-loop-start record (the mirror
// restarts its core in the same process).
TEST_F(ModuleInCore, StoppingWithARequestWaitingAndStartingAgain) {
  std::atomic<bool> sent{false};
  std::string answer = "(none)";
  std::thread client([&] {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_path().c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string q = "GET status\nColumns: requests\nResponseHeader: fixed16\n\n";
    ASSERT_EQ(write(fd, q.data(), q.size()), static_cast<ssize_t>(q.size()));
    sent = true;
    // Cleared once the request is written, so an empty answer means the connection closed without
    // a byte, while "(none)" means the thread never got this far.
    answer.clear();
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
    close(fd);
  });
  // Holds the stop record back until the request has been written to the socket.
  ASSERT_TRUE(site::testing::WaitFor([&] { return sent.load(); }));
  // The core's thread never polls here, so the request cannot have been answered.
  broker_program_state(NEBTYPE_PROCESS_EVENTLOOPEND, 0, 0, nullptr);
  // The client reads until the server closes the connection, so a request left waiting would hang
  // the test here. After the join, answer can be read without a lock.
  client.join();
  EXPECT_TRUE(answer.empty() || answer.rfind("503 ", 0) == 0) << answer;

  broker_program_state(NEBTYPE_PROCESS_EVENTLOOPSTART, 0, 0, nullptr);
  std::string again;
  WhileTheLoopRuns([&] { again = Ask(socket_path(), "GET hosts\nColumns: name\nFilter: name = web01\n\n"); });
  EXPECT_EQ(again, "web01\n");
}

}  // namespace
