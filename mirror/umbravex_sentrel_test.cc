// umbravex mirroring the real sentrel program with livestatus.so as the remote site; the real
// Perl client reads the mirror's socket and sees the remote's state.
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
  ASSERT_TRUE(site::testing::WaitFor(
      [&] { return Ask(remote, "GET services\nColumns: state\n\n") == "1\n"; }, 20000));

  site::testing::ChildProcess mirror({UMBRAVEX_BIN, "-i", remote, "-o", dir.File("mirror"), "-l", LIVESTATUS_MODULE,
                                      "-r", "0.2"},
                                     dir.File("umbravex.out"));
  std::string live = dir.File("mirror/live");
  EXPECT_TRUE(site::testing::WaitFor(
      [&] { return Ask(live, "GET services\nColumns: host_name description state plugin_output\n\n") ==
                   "h1;disk;1;WARNING: almost full\n"; }, 20000))
      << Ask(live, "GET services\nColumns: host_name description state plugin_output\n\n")
      << site::testing::ReadFile(dir.File("mirror/tmp/umbravex.log"));
  std::string script = dir.File("client.pl");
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

}  // namespace
