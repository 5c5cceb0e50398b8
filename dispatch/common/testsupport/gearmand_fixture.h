// Test support: a real gearmand on 127.0.0.1 with a free port and its own temporary folder,
// started directly (no shell), ready once it accepts connections, stopped by its process id; it
// also dies with the test program, so an aborted test leaves no server behind.
// Also small helpers to run the `gearman` command-line tool against it as an outside peer.
//
// For GoogleTest programs only; link the `taskloom_testsupport` target.
#ifndef TASKLOOM_COMMON_TESTSUPPORT_GEARMAND_FIXTURE_H
#define TASKLOOM_COMMON_TESTSUPPORT_GEARMAND_FIXTURE_H

#include <sys/types.h>

#include <memory>
#include <string>

#include <site/temp_dir.h>
#include <vector>

namespace taskloom_test {

// A port on 127.0.0.1 that nobody listens on right now.
int FreeLocalPort();

class Gearmand {
 public:
  Gearmand() = default;
  ~Gearmand();  // stops the server if it still runs
  Gearmand(const Gearmand&) = delete;
  Gearmand& operator=(const Gearmand&) = delete;

  // Starts gearmand and waits (up to 10 s) until it accepts connections.  False, with the reason
  // in error(), when it does not come up.
  bool Start();
  // SIGTERM, then SIGKILL after 5 s; waits for the process and removes the folder.
  void Stop();
  // Stops the server but keeps the port, so Restart() brings it back on the same address.
  void Kill();
  bool Restart();

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& dir() const { return dir_; }
  const std::string& error() const { return error_; }
  // "127.0.0.1:<port>", the form of the `server` option.
  std::string address() const;

 private:
  bool Launch();
  bool WaitReady();
  void Terminate();

  pid_t pid_ = -1;
  int port_ = 0;
  std::unique_ptr<site::testing::TempDir> temp_dir_;
  std::string dir_;
  std::string error_;
};

struct ToolResult {
  int status = -1;      // exit status, or 128 + signal, or -1 when it could not run / timed out
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs a program (no shell) with the given arguments and standard input, killing it after
// timeout_ms.  args[0] is the program, looked up in PATH.
ToolResult RunProgram(const std::vector<std::string>& args, const std::string& input,
                      int timeout_ms);

// Takes one job from `queue` as an outside worker (`gearman -w -f queue -c 1`) and returns its
// payload as the tool prints it (the workload is echoed on standard output).
ToolResult FetchOneJob(const Gearmand& server, const std::string& queue, int timeout_ms = 10000);

// Submits payload to `queue` as a background job with the command-line client.
ToolResult SubmitBackgroundJob(const Gearmand& server, const std::string& queue,
                               const std::string& payload, int timeout_ms = 10000);

// The server's "status" table as the admin protocol gives it: one "queue\ttotal\trunning\tworkers"
// line per queue, then a line holding a single point.  Empty on error.
std::string AdminStatus(const Gearmand& server);

}  // namespace taskloom_test

#endif
