// The module inside the real sentrel program: checks go to a real gearmand, the real
// taskloom_worker runs real plugins, and the results come back into the core's states and log.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <site/process.h>
#include <site/wait.h>

#include "sentrel_scenario.h"
#include "testsupport/gearmand_fixture.h"

namespace {

using scenario::Scenario;
using site::testing::ChildProcess;
using site::testing::ReadFile;
using site::testing::WaitFor;

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ModuleSite : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    ASSERT_TRUE(gearmand.Start()) << gearmand.error();
  }
  void TearDown() override {
    if (worker && worker->running()) worker->Signal(SIGTERM, 10000);
    if (HasFailure())
      std::cerr << "worker log:\n" << worker_log() << "\nworker console:\n"
                << ReadFile(dir.File("worker-console.txt")) << "\n";
    Scenario::TearDown();
  }
  // The main configuration's module line: everything through the module, debug lines in the
  // core's log.
  std::string module_line(const std::string &extra = "") {
    return "event_broker_options=-1\nbroker_module=" TASKLOOM_MODULE " server=" + gearmand.address() +
           " encryption=no debug=1 " + extra + "\n";
  }
  void start_worker(const std::vector<std::string> &extra = {}) {
    std::vector<std::string> argv{TASKLOOM_WORKER_BIN, "server=" + gearmand.address(), "encryption=no",
                                  "identifier=tw", "p1_file=" TASKLOOM_P1_SOURCE, "min-worker=2", "max-worker=4", "debug=1",
                                  "logfile=" + dir.File("worker.log"),
                                  "pidfile=" + dir.File("worker.pid")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    worker = std::make_unique<ChildProcess>(argv, dir.File("worker-console.txt"));
  }
  std::string worker_log() const { return ReadFile(dir.File("worker.log")); }

  taskloom_test::Gearmand gearmand;
  std::unique_ptr<ChildProcess> worker;
};

TEST_F(ModuleSite, ServiceAndHostChecksMakeTheRoundTrip) {
  write_site(R"(
define host {
	use hosttpl
	host_name h2
	check_command dummy!2!h2 gone
	check_interval 2
}
define service {
	use svctpl
	host_name h1
	service_description disk
	check_command dummy!1!slow disk
}
)",
             module_line("hosts=yes services=yes"));
  start_worker({"hosts", "services"});
  start();
  ASSERT_TRUE(wait_logged("taskloom: initialized version 2.1.5"));
  ASSERT_TRUE(wait_logged("SERVICE ALERT: h1;disk;WARNING;HARD;1;WARNING: slow disk"));
  ASSERT_TRUE(wait_logged("HOST ALERT: h2;DOWN;HARD;1;CRITICAL: h2 gone"));
  EXPECT_TRUE(logged("taskloom: received job for queue service: h1 - disk"));
  EXPECT_TRUE(logged("taskloom: received job for queue host: h2"));
  // Written on the result thread, and still in the core's log: queued and drained there.
  ASSERT_TRUE(wait_logged("taskloom: service job completed: h1 disk: 1"));
  EXPECT_TRUE(WaitFor([&] { return worker_log().find("slow disk") != std::string::npos ||
                                   worker_log().find("disk") != std::string::npos; },
                      10000))
      << worker_log();
  EXPECT_EQ(0, stop());
  // Unloaded at the stop, with its own last lines.
  EXPECT_TRUE(logged("taskloom: deregistered callbacks"));
}

TEST_F(ModuleSite, AHostGroupGetsItsOwnQueueAndOtherChecksStayLocal) {
  write_site(R"(
define hostgroup {
	hostgroup_name remote
	members h2
}
define host {
	use hosttpl
	host_name h2
}
define service {
	use svctpl
	host_name h2
	service_description far
	check_command dummy!2!far away
}
define service {
	use svctpl
	host_name h1
	service_description near
	check_command dummy!1!close by
}
)",
             module_line("hostgroups=remote"));
  start_worker({"hostgroup=remote"});
  start();
  ASSERT_TRUE(wait_logged("SERVICE ALERT: h2;far;CRITICAL;HARD;1;CRITICAL: far away"));
  ASSERT_TRUE(wait_logged("SERVICE ALERT: h1;near;WARNING;HARD;1;WARNING: close by"));
  EXPECT_TRUE(logged("taskloom: received job for queue hostgroup_remote: h2 - far"));
  EXPECT_TRUE(logged("taskloom: passing by local servicecheck: h1 - near"));
  EXPECT_FALSE(logged("received job for queue hostgroup_remote: h1"));
  EXPECT_EQ(0, stop());
}

TEST_F(ModuleSite, OutputWithBackslashesAndLineFeedsArrivesIntact) {
  script("paths", "printf '%s\\n' 'C:\\new\\table\\\\share | size=1' 'second \\n line'\nexit 1");
  write_site("define service {\n use svctpl\n host_name h1\n service_description paths\n"
             " check_command script!paths\n}\n",
             module_line("services=yes"));
  start_worker({"services"});
  start();
  ASSERT_TRUE(wait_logged("SERVICE ALERT: h1;paths;WARNING;HARD;1;C:\\new\\table\\\\share"));
  EXPECT_EQ(0, stop());
}

TEST_F(ModuleSite, AJobServerThatGoesAwayAndComesBackCostsJobsNotTheCore) {
  script("count", "echo run >> " + dir.File("runs.txt") + "\necho OK");
  write_site("define service {\n use svctpl\n host_name h1\n service_description counted\n"
             " check_command script!count\n}\n",
             module_line("services=yes"));
  start_worker({"services"});
  start();
  ASSERT_TRUE(WaitFor([&] { return count_of(ReadFile(dir.File("runs.txt")), "run") >= 2; }, 20000));
  gearmand.Kill();
  ASSERT_TRUE(wait_logged("taskloom: ERROR - sending job to gearmand failed"));
  ASSERT_TRUE(gearmand.Restart()) << gearmand.error();
  size_t before = count_of(ReadFile(dir.File("runs.txt")), "run");
  // The worker and the module's result thread find the server again on their own.
  EXPECT_TRUE(WaitFor([&] { return count_of(ReadFile(dir.File("runs.txt")), "run") >= before + 2; }, 30000))
      << log();
  ASSERT_TRUE(core->running());
  EXPECT_EQ(0, stop());
}

}  // namespace
