// The module inside the real sentrel program: checks go to a real gearmand, the real
// taskloom_worker runs real plugins, and the results come back into the core's states and log.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <site/process.h>
#include <site/wait.h>

#include "sentrel_scenario.h"
#include "testsupport/gearmand_fixture.h"

#include <taskloom/base64.h>

namespace {

using scenario::Scenario;
using site::testing::ChildProcess;
using site::testing::ReadFile;
using site::testing::WaitFor;

// Each search resumes one character past the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa". The tests compare two such counts to tell a new log line or
// plugin run from an earlier one.
size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs the core, a job server of its own and, where a test asks for it, a worker. A test writes
// the site with module_line(), calls start_worker() if jobs are to be executed, then start(),
// waits on the core's log and ends with stop(). Tests without a matching worker use fetch_until()
// or submit_result() to play the other end of a queue themselves.
class ModuleSite : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    // The server has to be up before the test body runs, because module_line() and start_worker()
    // both write its address into what they build.
    ASSERT_TRUE(gearmand.Start()) << gearmand.error();
  }
  void TearDown() override {
    // The pointer stays null in a test that never calls start_worker(). The worker is signalled
    // before its log is read below, so its last lines can still get into the printout.
    if (worker && worker->running()) worker->Signal(SIGTERM, 10000);
    if (HasFailure())
      std::cerr << "worker log:\n" << worker_log() << "\nworker console:\n"
                << ReadFile(dir.File("worker-console.txt")) << "\n";
    // Comes last because the lines above still read files under dir.
    Scenario::TearDown();
  }
  // The main configuration's module line: everything through the module, debug lines in the
  // core's log.
  std::string module_line(const std::string &extra = "") {
    // The text ends up as two configuration lines. extra lands on the broker_module line, so it
    // carries module arguments; a core setting such as process_performance_data=1 has to be put in
    // front of the whole string as a line of its own.
    return "event_broker_options=-1\nbroker_module=" TASKLOOM_MODULE " server=" + gearmand.address() +
           " encryption=no debug=1 " + extra + "\n";
  }
  void start_worker(const std::vector<std::string> &extra = {}) {
    // encryption=no has to agree with module_line(), and it is also why fetch_until() and
    // submit_result() get by with plain base64. The queues to serve come in through extra.
    std::vector<std::string> argv{TASKLOOM_WORKER_BIN, "server=" + gearmand.address(), "encryption=no",
                                  "identifier=tw", "p1_file=" TASKLOOM_P1_SOURCE, "min-worker=2", "max-worker=4", "debug=1",
                                  "logfile=" + dir.File("worker.log"),
                                  "pidfile=" + dir.File("worker.pid")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    worker = std::make_unique<ChildProcess>(argv, dir.File("worker-console.txt"));
  }
  std::string worker_log() const { return ReadFile(dir.File("worker.log")); }
  // Takes jobs from queue (as an outside worker) until one decodes to a text holding want;
  // that text, or empty.
  std::string fetch_until(const std::string &queue, const std::string &want, int timeout_ms = 20000) {
    std::string found;
    // Every job fetched here is taken off the queue, matching or not, so a test cannot look for an
    // earlier job afterwards. On timeout found is still empty, and the caller's check on the text
    // fails.
    WaitFor(
        [&] {
          taskloom_test::ToolResult job = taskloom_test::FetchOneJob(gearmand, queue, 2000);
          // Base64 turns four characters into at most three bytes, so a buffer as long as the
          // encoded text is always enough; the extra byte keeps it non-empty when no job came.
          std::vector<unsigned char> clear(job.out.size() + 1, 0);
          int n = base64_decode(job.out.c_str(), clear.data(), clear.size());
          std::string text = n > 0 ? std::string(clear.begin(), clear.begin() + n) : "";
          if (text.find(want) == std::string::npos) return false;
          found = text;
          return true;
        },
        timeout_ms);
    return found;
  }
  void submit_result(const std::string &text) {
    // Base64 needs four characters for every three bytes begun, plus the terminator: one byte
    // takes 5 and the buffer has 10, sixty bytes take 81 and it has 128.
    std::vector<char> encoded(text.size() * 2 + 8);
    // A failed ASSERT leaves this helper only; the calling test goes on and then fails at its next
    // wait.
    ASSERT_EQ(1, base64_encode(reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                               encoded.data(), encoded.size()));
    ASSERT_EQ(0, taskloom_test::SubmitBackgroundJob(gearmand, "check_results", encoded.data()).status);
  }

  taskloom_test::Gearmand gearmand;
  // Declared after gearmand, so it is destroyed first and the worker's handle never outlives the
  // server it is connected to.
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
  // No wait is needed: a job must have been received before its result could raise the alerts
  // awaited above.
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
  // The worker serves the group's queue alone. The module line has neither hosts=yes nor
  // services=yes, so near on h1, which is outside the group, must be run by the core itself.
  start_worker({"hostgroup=remote"});
  start();
  ASSERT_TRUE(wait_logged("SERVICE ALERT: h2;far;CRITICAL;HARD;1;CRITICAL: far away"));
  ASSERT_TRUE(wait_logged("SERVICE ALERT: h1;near;WARNING;HARD;1;WARNING: close by"));
  EXPECT_TRUE(logged("taskloom: received job for queue hostgroup_remote: h2 - far"));
  EXPECT_TRUE(logged("taskloom: passing by local servicecheck: h1 - near"));
  // Means something only after both alerts have been seen, since by then h1's check has been
  // dispatched one way or the other.
  EXPECT_FALSE(logged("received job for queue hostgroup_remote: h1"));
  EXPECT_EQ(0, stop());
}

TEST_F(ModuleSite, OutputWithBackslashesAndLineFeedsArrivesIntact) {
  // Once C++ has read the literal, the shell's single quotes and printf's %s leave backslashes
  // alone, so the plugin prints C:\new\table\\share. The \n and \t in that path would turn into a
  // line feed and a tab if any step on the way unescaped once too often.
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
             " check_command script!count\n check_interval 3\n retry_interval 3\n}\n",
             module_line("services=yes"));
  start_worker({"services"});
  start();
  // Stopped between a result and the next check, so no job is lost inside the server.
  ASSERT_TRUE(wait_logged("taskloom: service job completed: h1 counted: 0"));
  gearmand.Kill();
  ASSERT_TRUE(wait_logged("taskloom: ERROR - sending job to gearmand failed"));
  ASSERT_TRUE(gearmand.Restart()) << gearmand.error();
  // Counted after the restart, so one more run shows that the worker is getting jobs again. The
  // first completed line was awaited before the kill; asking for two in the log also requires a
  // result to have come back since.
  size_t before = count_of(ReadFile(dir.File("runs.txt")), "run");
  // The worker and the module's result thread find the server again on their own.
  EXPECT_TRUE(WaitFor([&] { return count_of(log(), "taskloom: service job completed: h1 counted: 0") >= 2 &&
                                   count_of(ReadFile(dir.File("runs.txt")), "run") >= before + 1; },
                      30000))
      << log();
  ASSERT_TRUE(core->running());
  EXPECT_EQ(0, stop());
}

TEST_F(ModuleSite, EventHandlersRunOnTheWorkerAtOnce) {
  // The core's $SERVICESTATE$ arrives as the script's first argument, so the file shows both that
  // the handler ran and that the macro was expanded: dummy!2 gives "fixed CRITICAL".
  script("fix", "echo \"fixed $1\" >> " + dir.File("fixes.txt"));
  write_site(R"(
define command {
	command_name fix
	command_line $USER2$/fix $SERVICESTATE$
}
define service {
	use svctpl
	host_name h1
	service_description broken
	check_command dummy!2!broken
	event_handler fix
}
)",
             "log_event_handlers=1\n" + module_line("services=yes eventhandler=yes"));
  start_worker({"services", "eventhandler"});
  start();
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir.File("fixes.txt")).find("fixed CRITICAL") != std::string::npos; },
                      20000))
      << log();
  EXPECT_TRUE(logged("taskloom: eventhandler for queue eventhandler"));
  EXPECT_EQ(0, stop());
}

// Result texts from any worker: one that names no host is discarded, one for a check the core
// does not know is dropped by the core, and a good one after them is processed.
TEST_F(ModuleSite, ResultTextsFromTheQueueAreCheckedBeforeTheCoreSeesThem) {
  write_site(R"(
define service {
	use svctpl
	host_name h1
	service_description outside
	check_command dummy!0!never run
	active_checks_enabled 0
	passive_checks_enabled 1
}
)",
             module_line("services=yes"));
  // No worker is started and active checks are off for the service, so the results submitted below
  // are its sole source of state.
  start();
  ASSERT_TRUE(wait_logged("taskloom: started result_worker thread for queue: check_results"));
  submit_result("service_description=outside\nreturn_code=2\noutput=no host\n\n");
  submit_result("host_name=nosuchhost\nservice_description=x\nreturn_code=2\noutput=unknown\n\n");
  // The doubled backslash sends a literal \n inside the output field, because a real line feed
  // would end the field. Unescaped, it splits the output, and the alert carries just the first
  // line, "from outside".
  submit_result("host_name=h1\nservice_description=outside\nreturn_code=1\n"
                "output=from outside\\nand more\n\n");
  ASSERT_TRUE(wait_logged("taskloom: ERROR - discarded invalid job ("));
  ASSERT_TRUE(wait_logged("SERVICE ALERT: h1;outside;WARNING;HARD;1;from outside"));
  ASSERT_TRUE(core->running());
  EXPECT_EQ(0, stop());
}

TEST_F(ModuleSite, PerformanceDataGoesToItsQueue) {
  script("perf", "echo 'OK - fine | load=1;2;3'");
  write_site("define service {\n use svctpl\n host_name h1\n service_description perf\n"
             " check_command script!perf\n}\n",
             "process_performance_data=1\n" + module_line("services=yes perfdata=yes"));
  start_worker({"services"});
  start();
  // The worker was not told to serve perfdata, so the job stays in the queue for this fetch.
  std::string line = fetch_until("perfdata", "SERVICEDESC::perf");
  EXPECT_TRUE(std::regex_search(
      line, std::regex("^DATATYPE::SERVICEPERFDATA\tTIMET::[0-9]+\tHOSTNAME::h1\tSERVICEDESC::perf\t"
                       "SERVICEPERFDATA::load=1;2;3\tSERVICECHECKCOMMAND::script!perf\tSERVICESTATE::0\t"
                       "SERVICESTATETYPE::1\nSERVICEINTERVAL::1.000000\n\n$")))
      << line;
  EXPECT_EQ(0, stop());
}

// Log records as JSON: characters JSON has no short escape for become \u00XX, and the time
// stamp carries six-digit microseconds.
TEST_F(ModuleSite, LogRecordsAreExportedAsValidJson) {
  script("odd", "printf 'odd \\007bell\\tquote\\042 vt\\013end\\n'\nexit 1");
  write_site("define service {\n use svctpl\n host_name h1\n service_description odd\n"
             " check_command script!odd\n}\n",
             module_line("services=yes export=logq:0:NEBCALLBACK_LOG_DATA"));
  start_worker({"services"});
  start();
  std::string json = fetch_until("logq", "SERVICE ALERT: h1;odd");
  // Four backslashes in the C++ literal are two in the pattern and match one in the JSON. The
  // anchors at both ends make an extra, missing or reordered field fail the match.
  EXPECT_TRUE(std::regex_search(
      json, std::regex("^\\{\"callback_type\":\"NEBCALLBACK_LOG_DATA\",\"type\":\"NEBTYPE_LOG_DATA\","
                       "\"flags\":0,\"attr\":0,\"timestamp\":[0-9]+\\.[0-9]{6},\"entry_time\":[0-9]+,"
                       "\"data_type\":[0-9]+,\"data\":\"SERVICE ALERT: h1;odd;WARNING;HARD;1;"
                       "odd \\\\u0007bell\\\\tquote\\\\\" vt\\\\u000bend\"\\}$")))
      << json;
  // Exports silence the module's logging for their own call only.
  size_t before = count_of(log(), "taskloom: received job for queue service: h1 - odd");
  // A hand-off line logged after records have been exported shows that logging was switched back
  // on.
  EXPECT_TRUE(WaitFor([&] { return count_of(log(), "taskloom: received job for queue service: h1 - odd") > before; },
                      20000));
  EXPECT_EQ(0, stop());
}

}  // namespace
