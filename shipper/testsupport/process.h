// Child processes and ports for tests: start a program with its output in a file, stop it by pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace metrivane::testing {

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

class ChildProcess {
 public:
  // Runs argv[0] (a path) with stdout and stderr appended to output_file.
  ChildProcess(const std::vector<std::string>& argv, const std::string& output_file);
  ~ChildProcess();  // SIGKILL if still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Sends sig and waits up to timeout_ms for the end; returns the wait status, or -1 on time-out.
  int Signal(int sig, int timeout_ms);
  // Waits up to timeout_ms for the end; returns the wait status, or -1 on time-out.
  int Wait(int timeout_ms);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace metrivane::testing
