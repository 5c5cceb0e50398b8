// livestatus.so in the real sentrel program: loaded from its main configuration, serving
// from the start of the main loop, answering the real Perl client with the state the running
// core holds (checks run by real plugins), and gone with the program's stop by SIGTERM. (The
// program has no command that adds comments or downtimes yet; the module's tests in a core of
// their own process cover those tables.)
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ask.h"
#include "sentrel_scenario.h"

namespace {

using livestatus_testing::Ask;
using scenario::Scenario;

TEST_F(Scenario, ThePerlClientAsksARunningSentrel) {
  if (scenario::plugins.empty()) GTEST_SKIP() << "monitoring-plugins-basic is not installed";
  std::string live = dir.File("live");
  write_site(R"(
define service {
	use svctpl
	host_name h1
	service_description disk
	check_command dummy!1!almost full
}
)",
             "event_broker_options=-1\nbroker_module=" LIVESTATUS_MODULE " num_client_threads=2 debug=0 " + live + "\n");
  start();
  ASSERT_TRUE(wait_logged("livestatus: serving " + live + " with 2 client threads"));
  ASSERT_TRUE(site::testing::WaitFor(
      [&] { return Ask(live, "GET services\nColumns: state plugin_output\n\n") == "1;WARNING: almost full\n"; }, 20000))
      << Ask(live, "GET services\nColumns: state plugin_output has_been_checked\n\n");
  std::string script = dir.File("client.pl");
  std::ofstream(script) << R"(use strict; use warnings;
use Monitoring::Livestatus;
my $ml = Monitoring::Livestatus->new(socket => $ARGV[0], keepalive => 1, errors_are_fatal => 1, warnings => 0);
sub rows { my ($q) = @_; return join(" | ", map { join(",", @$_) } @{$ml->selectall_arrayref($q)}); }
print "hosts: ", rows("GET hosts\nColumns: name state plugin_output"), "\n";
print "services: ", rows("GET services\nColumns: host_name description state plugin_output"), "\n";
print "comments: ", rows("GET comments\nColumns: host_name service_description author comment"), "\n";
print "downtimes: ", rows("GET downtimes\nColumns: host_name service_description author comment start_time end_time"), "\n";
)";
  site::testing::RunResult perl = site::testing::RunProgram({"/usr/bin/perl", script, live});
  ASSERT_EQ(perl.status, 0) << perl.err;
  EXPECT_EQ(perl.out,
            "hosts: h1,0,OK: alive\n"
            "services: h1,disk,1,WARNING: almost full\n"
            "comments: \n"
            "downtimes: \n");

  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(site::testing::FileExists(live));
}

}  // namespace
