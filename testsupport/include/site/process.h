// Programs in tests: run one to its end with a deadline and its output captured, or keep one
// running beside the test and stop it by process id; and free ports on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace site::testing {

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

struct RunOptions {
  std::string cwd;               // the program's working folder; empty: the test's
  std::vector<std::string> env;  // NAME=value entries added to (or replacing in) the environment
  std::string input;             // written to its standard input, which is then closed
  std::string stdout_file;       // when set, standard output goes to this file, not to `out`
  int timeout_ms = 60000;        // then SIGKILL to its process group
};

struct RunResult {
  int status = -1;         // exit status; -1 when it did not exit normally
  int signal = 0;          // the signal that ended it, if one did
  bool timed_out = false;  // killed at the deadline
  std::string out;
  std::string err;
};

// Runs argv[0] (a path, or a name looked up in PATH) in a process group of its own, reading both
// outputs while it runs, so output of any size neither blocks it nor is lost.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

class ChildProcess {
 public:
  // Starts argv[0] (a path) with stdout and stderr appended to output_file.
  ChildProcess(const std::vector<std::string>& argv, const std::string& output_file);
  ~ChildProcess();  // SIGKILL if still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Sends sig and waits up to timeout_ms for the end; the wait status, or -1 on time-out.
  int Signal(int sig, int timeout_ms);
  // Waits up to timeout_ms for the end; the wait status, or -1 on time-out.
  int Wait(int timeout_ms);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace site::testing
