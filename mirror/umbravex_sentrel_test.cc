// umbravex mirroring the real sentrel program with livestatus.so as the remote site; the real
// Perl client reads the mirror's socket and sees the remote's state; the remote stopped and
// started again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include <site/process.h>
#include <site/wait.h>

#include "ask.h"
#include "sentrel_scenario.h"

namespace {

using livestatus_testing::Ask;
using scenario::Scenario;

// Follows one check result along the whole chain: the remote runs the check, the mirror copies it
// through the remote's socket, and both Ask and a Perl script read it back from the mirror's own
// socket.
TEST_F(Scenario, ThePerlClientReadsTheMirrorOfARunningSentrel) {
  if (scenario::plugins.empty()) GTEST_SKIP() << "monitoring-plugins-basic is not installed";
  std::string remote = dir.File("remote-live");
  write_site(R"(
define service {
	use svctpl
	host_name h1
	service_description disk
	check_command dummy!1!almost full
}
)",
             "event_broker_options=-1\nbroker_module=" LIVESTATUS_MODULE " num_client_threads=2 debug=0 " + remote + "\n");
  start();
  // The remote's own answer must be exactly one row with state 1 before the mirror starts, so a
  // later mismatch is not down to a check that has yet to run.
  ASSERT_TRUE(site::testing::WaitFor(
      [&] { return Ask(remote, "GET services\nColumns: state\n\n") == "1\n"; }, 20000));

  site::testing::ChildProcess mirror({UMBRAVEX_BIN, "-i", remote, "-o", dir.File("mirror"), "-l", LIVESTATUS_MODULE,
                                      "-r", "0.2"},
                                     dir.File("umbravex.out"));
  std::string live = dir.File("mirror/live");
  // The host's first check may come after the service's: both are waited for.
  EXPECT_TRUE(site::testing::WaitFor(
      [&] { return Ask(live, "GET services\nColumns: host_name description state plugin_output\n\n") ==
                       "h1;disk;1;WARNING: almost full\n" &&
                   Ask(live, "GET hosts\nColumns: name state plugin_output\n\n") == "h1;0;OK: alive\n"; }, 20000))
      << Ask(live, "GET services\nColumns: host_name description state plugin_output\n\n")
      << site::testing::ReadFile(dir.File("mirror/tmp/umbravex.log"));
  std::string script = dir.File("client.pl");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before Perl opens it. errors_are_fatal makes a failed query end the script with a
  // nonzero status. rows() joins columns with commas and rows with a bar, so each query prints one
  // line.
  std::ofstream(script) << R"(use strict; use warnings;
use Monitoring::Livestatus;
my $ml = Monitoring::Livestatus->new(socket => $ARGV[0], keepalive => 1, errors_are_fatal => 1, warnings => 0);
sub rows { my ($q) = @_; return join(" | ", map { join(",", @$_) } @{$ml->selectall_arrayref($q)}); }
print "hosts: ", rows("GET hosts\nColumns: name state plugin_output"), "\n";
print "services: ", rows("GET services\nColumns: host_name description state plugin_output"), "\n";
)";
  site::testing::RunResult perl = site::testing::RunProgram({"/usr/bin/perl", script, live});
  ASSERT_EQ(perl.status, 0) << perl.err;
  EXPECT_EQ(perl.out, "hosts: h1,0,OK: alive\nservices: h1,disk,1,WARNING: almost full\n");

  int status = mirror.Signal(SIGTERM, 20000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(stop(), 0);
}

// While the remote site is down the mirror serves its last copy; once the remote is back
// (started again, with a changed configuration) the mirror starts its core anew from it.
TEST_F(Scenario, TheMirrorServesWhileTheRemoteIsDownAndFollowsItBack) {
  if (scenario::plugins.empty()) GTEST_SKIP() << "monitoring-plugins-basic is not installed";
  std::string remote = dir.File("remote-live");
  // Rewrites the site with the same socket path, so the mirror's -i still fits after the restart.
  // The new text counts from the next start().
  auto site_with = [&](const std::string& services) {
    write_site(services, "event_broker_options=-1\nbroker_module=" LIVESTATUS_MODULE
                         " num_client_threads=2 debug=0 " + remote + "\n");
  };
  // In the command, the parts after each ! set the state and the text: dummy!1!almost full comes
  // back as state 1 with "WARNING: almost full", dummy!2!now full as state 2 with "CRITICAL: now
  // full".
  auto service = [](const std::string& name, const std::string& command) {
    return "define service {\n\tuse svctpl\n\thost_name h1\n\tservice_description " + name +
           "\n\tcheck_command " + command + "\n}\n";
  };
  site_with(service("disk", "dummy!1!almost full"));
  start();
  ASSERT_TRUE(site::testing::WaitFor([&] { return Ask(remote, "GET services\nColumns: state\n\n") == "1\n"; }, 20000));

  site::testing::ChildProcess mirror({UMBRAVEX_BIN, "-i", remote, "-o", dir.File("mirror"), "-l", LIVESTATUS_MODULE,
                                      "-r", "0.2"},
                                     dir.File("umbravex.out"));
  std::string live = dir.File("mirror/live");
  std::string mirror_log = dir.File("mirror/tmp/umbravex.log");
  // Asks anew on every call, so the waits below poll the socket and a failure message shows the
  // latest answer.
  auto services = [&] { return Ask(live, "GET services\nColumns: description state plugin_output\n\n"); };
  ASSERT_TRUE(site::testing::WaitFor([&] { return services() == "disk;1;WARNING: almost full\n"; }, 20000))
      << services() << site::testing::ReadFile(mirror_log);

  ASSERT_EQ(stop(), 0);
  // The log line shows that a refresh has failed since the stop. Without this wait the next check
  // could pass merely because the mirror had not yet noticed that the remote was gone.
  ASSERT_TRUE(site::testing::WaitFor(
      [&] { return site::testing::ReadFile(mirror_log).find("updating program status failed\n") != std::string::npos; },
      20000))
      << site::testing::ReadFile(mirror_log);
  EXPECT_EQ(services(), "disk;1;WARNING: almost full\n") << "the copy is served while the remote is down";

  // disk moves from state 1 to 2 and load is new. Fresh states alone could not add the load row,
  // so the expected answer also needs the objects to be read again.
  site_with(service("disk", "dummy!2!now full") + service("load", "dummy!0!fine"));
  start();
  EXPECT_TRUE(site::testing::WaitFor(
      [&] { return services() == "disk;2;CRITICAL: now full\nload;0;OK: fine\n"; }, 20000))
      << services() << site::testing::ReadFile(mirror_log);
  EXPECT_NE(site::testing::ReadFile(mirror_log).find("remote site has restarted, need new config...\n"),
            std::string::npos);

  int status = mirror.Signal(SIGTERM, 20000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(stop(), 0);
}

}  // namespace
