// The folders, configuration file and process of one metrivane run in a test: spool folder,
// ready-line folder, dump file and log under a temporary folder; the program started with
// -configPath and stopped with SIGTERM.
#pragma once

#include <memory>
#include <string>

#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace metrivane::testing {

class ShipperSite {
 public:
  ShipperSite();
  std::string spool() const { return dir_.File("spool"); }
  std::string ready() const { return dir_.File("ready"); }
  std::string dump() const { return dir_.File("dump"); }
  // The log of the current run.
  std::string log() const { return ReadFile(dir_.File("metrivane.log")).substr(log_start_); }
  std::string output() const { return ReadFile(dir_.File("output")); }

  // The Livestatus section of the next Start (none by default).
  void SetLivestatus(const std::string& type, const std::string& address) {
    livestatus_ = "[Livestatus]\nType = " + type + "\nAddress = " + address + "\n";
  }
  // Writes the configuration and starts the program against the InfluxDB at address.
  void Start(const std::string& address, const std::string& arguments = "db=metrics&precision=ms",
             int senders = 1);
  // Waits until every component runs and a signal starts the stop sequence (before that a
  // signal ends the program at once).
  bool WaitStarted();
  // Waits up to timeout_ms until the log holds text.
  bool WaitForLog(const std::string& text, int timeout_ms = 20000);
  // SIGTERM, then the exit status (-1 when it did not exit within 30 s).
  int Stop();

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  size_t log_start_ = 0;
  std::string livestatus_;
};

}  // namespace metrivane::testing
