// For tests only: sends the process log to a temporary file that the test can read back, and
// restores the default logger afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "logging/log.h"

namespace metrivane {

class LogCapture {
 public:
  // With `install` false the file is only made; the test configures its own logger on it.
  explicit LogCapture(const std::string& minSeverity = "DEBUG", bool install = true) : install_(install) {
    char path[] = "/tmp/metrivane_log_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    path_ = path;
    if (install_) InitLogger(path_, minSeverity);
  }
  ~LogCapture() {
    if (install_) InitLogger("", "WARN");
    unlink(path_.c_str());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& path() const { return path_; }
  std::string Content() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Clear() const { std::ofstream(path_, std::ios::trunc); }

 private:
  bool install_;
  std::string path_;
};

}  // namespace metrivane
