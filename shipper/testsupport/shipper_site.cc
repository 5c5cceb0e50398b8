// One metrivane run for the end-to-end tests.
#include "testsupport/shipper_site.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "testsupport/wait.h"

namespace metrivane::testing {

ShipperSite::ShipperSite() {
  mkdir(spool().c_str(), 0755);
  mkdir(ready().c_str(), 0755);
}

void ShipperSite::Start(const std::string& address, const std::string& arguments, int senders) {
  WriteFile(dir_.File("metrivane.gcfg"),
            "[Main]\n"
            "ZurizeSpoolfileFolder = " + spool() + "\n"
            "ZurizeSpoolfileWorker = 2\n"
            "InfluxWorker = " + std::to_string(senders) + "\n"
            "MaxInfluxWorker = 4\n"
            "DumpFile = " + dump() + "\n"
            "MetrivaneSpoolfileFolder = " + ready() + "\n"
            "[Log]\n"
            "LogFile = " + dir_.File("metrivane.log") + "\n"
            "MinSeverity = DEBUG\n"
            "[Influx]\n"
            "Address = " + address + "\n"
            "Arguments = \"" + arguments + "\"\n"
            "Version = 1.6\n"
            "CreateDatabaseIfNotExists = true\n"
            "[Grafana]\n"
            "FieldSeperator = &\n" + livestatus_);
  log_start_ = ReadFile(dir_.File("metrivane.log")).size();
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{METRIVANE_BIN, "-configPath", dir_.File("metrivane.gcfg")},
      dir_.File("output"));
}

namespace {

// The system call a thread of pid is blocked in, or -1 (running, gone or unreadable).
long CurrentSyscall(pid_t pid) {
  std::string text = ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

bool ShipperSite::WaitStarted() {
  if (!WaitForLog("Metrivane Spoolfile Folder: ")) return false;
  // No line follows that one. After it the main thread creates the last components, arms the
  // stop signals and parks in the pool-sizing loop's sleep, its only sleep from then on: a stop
  // sent before that would end the program at once instead of running its stop sequence.
  return WaitFor([&] { return CurrentSyscall(process_->pid()) == SYS_clock_nanosleep; });
}

bool ShipperSite::WaitForLog(const std::string& text, int timeout_ms) {
  return WaitFor([&] { return log().find(text) != std::string::npos; }, timeout_ms);
}

int ShipperSite::Stop() {
  int status = process_->Signal(SIGTERM, 30000);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace metrivane::testing
